/*
 * Runs a firmware campaign on the event loop: the rollout decides which unit may start, and a
 * UnitJob does the work for each. Every change of a job arrives in OnChanged, which shows it,
 * tells the rollout when the job has ended and queues Advance for the next starts. Jobs, rollout
 * and report share one index per unit, in the order the units were given. Advance is run from a
 * zero timer, so no job is started from inside another job's callback.
 */
#include "headless/campaign/CampaignRun.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include "common/firmware/FirmwareImage.h"
#include "common/firmware/LoadStatus.h"

namespace {

constexpr std::uint32_t kLargestLineLimit = 32768;

std::string Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves
// the previous report whole.
bool WriteFile(const std::string& path, const std::string& text) {
    QSaveFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

std::vector<std::string> Names(const std::vector<CampaignUnit>& units) {
    std::vector<std::string> names;
    for (const auto& unit : units) {
        names.push_back(unit.link.Text());
    }
    return names;
}

}  // namespace

bool PrepareCampaignFile(const std::string& path, const FirmwareSignatures& signatures,
                         CampaignReport& report, std::string& error) {
    auto image = std::make_unique<FirmwareImage>();  // 800 kB: not on the stack
    image->SetSignatures(signatures);
    if (const LoadStatus status = image->LoadFirmwareFile(path, kLargestLineLimit);
        status != LoadStatus::Accepted) {
        error = std::string(LoadStatusText(status)) + " (" + path + ")";
        return false;
    }
    // The checksum is taken over the file's bytes as stored, in a second reading. The report is
    // filled in only after both readings succeed.
    QFile file(QString::fromStdString(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        error = "Load FW Fail! (" + path + ")";
        return false;
    }
    report.file = path;
    report.sha256 = hash.result().toHex().toStdString();
    report.fileLines = image->LineCount();
    return true;
}

CampaignRun::CampaignRun(CampaignSettings settings, std::vector<CampaignUnit> units,
                         RolloutRules rules, CampaignReport report, Hooks hooks)
    : settings_(std::move(settings)),
      rollout_(Names(units), rules),
      report_(std::move(report)),
      hooks_(std::move(hooks)) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        jobs_.push_back(std::make_unique<UnitJob>(settings_, units[i].link, units[i].control,
                                                  [this, i] { OnChanged(i); }));
    }
}

CampaignRun::~CampaignRun() = default;

void CampaignRun::Start() {
    report_.started = Now();
    // Shows every unit once before any starts; the first starts wait until the caller is back in
    // the event loop.
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        OnChanged(i);
    }
    QTimer::singleShot(0, this, [this] { Advance(); });
}

void CampaignRun::Interrupt(const std::string& why) {
    interrupted_ = true;
    // The rollout is stopped before the jobs are aborted, so that their ends do not make room for
    // further units. Advance is queued even if no job was running, since it alone reports the
    // finish.
    rollout_.Stop(why);
    for (auto& job : jobs_) {
        job->Abort(why);
    }
    QTimer::singleShot(0, this, [this] { Advance(); });
}

void CampaignRun::OnChanged(std::size_t index) {
    UnitJob& job = *jobs_[index];
    RackRow row = job.Row();
    const UnitResult result = rollout_.ResultOf(index);
    // The job itself does not know that it was left out, so its row gets the state and the reason
    // from the rollout.
    if (result == UnitResult::NotStarted) {
        row.state = "not started";
        row.result = std::string(UnitResultText(result)) + ": " + rollout_.StopReason();
    }
    if (hooks_.changed) {
        hooks_.changed(index, row, job.Line(), job.Lines());
    }
    // The rollout's Running state lets an end be counted once: after Ended has recorded the
    // result, a later change of the same job no longer passes this test.
    if (job.Ended() && result == UnitResult::Running) {
        rollout_.Ended(index, job.Record().result);
        WriteReport();
        QTimer::singleShot(0, this, [this] { Advance(); });
    }
}

void CampaignRun::Advance() {
    for (const std::size_t i : rollout_.NextStarts()) {
        jobs_[i]->Start();
    }
    // Several calls of Advance may be queued, for instance when two units end together; the flag
    // keeps the finish to one. The end time is set before WriteReport so that the last report has
    // it.
    if (rollout_.Finished() && !finishedReported_) {
        finishedReported_ = true;
        report_.ended = Now();
        WriteReport();
        // The ports' deferred closes come first: once finished is heard, every port is free.
        QTimer::singleShot(0, this, [this] {
            if (hooks_.finished) {
                hooks_.finished();
            }
        });
    }
}

CampaignReport CampaignRun::Collected() const {
    CampaignReport report = report_;
    // The units are built anew from the jobs each time, so calling this repeatedly adds no
    // duplicates.
    report.units.clear();
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        UnitRecord record = jobs_[i]->Record();
        if (rollout_.ResultOf(i) == UnitResult::NotStarted) {
            record.result = UnitResult::NotStarted;
            record.failure = rollout_.StopReason();
        }
        report.units.push_back(record);
    }
    report.stopReason = rollout_.StopReason();
    return report;
}

// Keeps the collected state in report_ too. The CSV is written only after the JSON succeeded.
bool CampaignRun::WriteReport() {
    report_ = Collected();
    return WriteFile(settings_.reportFolder + "/report.json", CampaignReportJson(report_)) &&
           WriteFile(settings_.reportFolder + "/report.csv", CampaignReportCsv(report_));
}
