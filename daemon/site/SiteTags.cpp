/*
 * Turns tags into JSON text and back, so that one text field of a change can carry both. Text that
 * does not parse, or a missing member, reads as empty tags.
 */
#include "daemon/site/SiteTags.h"

#include <QJsonDocument>
#include <QJsonObject>

std::string TagsText(const DeviceTags& tags) {
    const QJsonObject object{{QStringLiteral("room"), QString::fromStdString(tags.room)},
                             {QStringLiteral("rack"), QString::fromStdString(tags.rack)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

DeviceTags TagsFromText(const std::string& text) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    return {object.value(QStringLiteral("room")).toString().toStdString(),
            object.value(QStringLiteral("rack")).toString().toStdString()};
}
