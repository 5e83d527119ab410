/*
 * Reads one list from an ini file, all or nothing: the result starts with the defaults, which are
 * replaced only after the count and then SignatureProblem raise no objection. A missing key
 * returns them with no problem text, a refused value with the reason.
 */
#include "common/qt/FirmwareSignatureSetting.h"

#include <QSettings>
#include <QStringList>

#include "common/app/ConfigDirectory.h"

SignatureSetting ReadFirmwareSignatureSetting() {
    return ReadFirmwareSignatureSetting(ConfigDirectory() + "/firmware.ini");
}

SignatureSetting ReadFirmwareSignatureSetting(const std::string& file) {
    SignatureSetting setting{DefaultFirmwareSignatures(), file, {}};
    const QSettings ini(QString::fromStdString(setting.file), QSettings::IniFormat);
    const QString key = QStringLiteral("firmware/signatures");
    if (!ini.contains(key)) {
        return setting;
    }
    // An ini value splits at its commas, so `A, B` arrives as two entries and is refused by the
    // count.
    const QStringList values = ini.value(key).toStringList();
    if (values.size() != static_cast<qsizetype>(setting.signatures.size())) {
        setting.problem = "firmware/signatures needs three signatures separated by commas";
        return setting;
    }
    FirmwareSignatures read;
    for (std::size_t i = 0; i < read.size(); ++i) {
        read[i] = values[static_cast<qsizetype>(i)].trimmed().toStdString();
    }
    setting.problem = SignatureProblem(read);
    if (setting.problem.empty()) {
        setting.signatures = read;
    }
    return setting;
}
