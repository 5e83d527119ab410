#pragma once

#include <string>

// The broker's client id of one service: the configured `client_id` and a suffix that the
// service made once and keeps in its state folder, so that nobody guesses the id (a client that
// connects with the id of another takes its session over) and a restarted service finds its
// persistent session again.

// `configured` with the folder's suffix, made (and the folder too) when there is none yet; empty
// with `error` set when the folder cannot hold it.
std::string UniqueClientId(const std::string& configured, const std::string& folder,
                           std::string& error);
