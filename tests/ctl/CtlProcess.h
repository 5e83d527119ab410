#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>

#include "tests/support/LeftLockFiles.h"

// lumarixctl as a child process: its exit status and what it printed.
struct CtlResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The milliseconds a restart took differ from run to run; the rest of the line does not.
inline std::string WithoutTimes(const std::string& text) {
    return QString::fromStdString(text)
        .replace(QRegularExpression(QStringLiteral("\\d+ ms")), QStringLiteral("N ms"))
        .toStdString();
}

inline CtlResult RunCtl(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.setProgram(QStringLiteral(LUMARIXCTL_PATH));
    p.setArguments(args);
    p.start();
    p.closeWriteChannel();
    CtlResult r;
    if (!p.waitForFinished(timeoutMs)) {
        const auto pid = static_cast<pid_t>(p.processId());
        p.kill();
        p.waitForFinished();
        RemoveLockFilesOf(pid);
        r.err = "did not end in time";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}
