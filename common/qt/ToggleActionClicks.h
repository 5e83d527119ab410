#pragma once

class QAbstractButton;

// A screen reader picks a radio button with its toggle action, which Qt carries out as
// toggle(): on the button already selected that changes nothing and signals nothing, where a
// click there is a choice all the same. For a button passed here the toggle action clicks it,
// so that it reaches the handlers a click reaches. Call before anything asks for the button's
// accessibility interface.
void MakeToggleActionClick(QAbstractButton& button);
