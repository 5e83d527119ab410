#pragma once

#include <QJsonObject>

// The OpenAPI 3.1 description of every route of ApiRoutes(), made from that table.
QJsonObject OpenApiDocument();
