// Lumarix's start, measured as a user meets it: the whole process, from the moment it is started
// to its window's first paint and to its exit, next to the floor of any Qt program (an empty
// window with five tabs, empty-window-startup) started in turns with it, A B B A, in the same
// run. Prints min, median and max of both, of their processor time and of the ratio of each pair,
// then where Lumarix's time went in its last start, phase by phase. Lumarix's start ends once the
// pages it builds after its first paint are built, so that the figure to exit includes them.
//   lumarix-startup-time [--rounds N]   N rounds of four starts (10)
//   lumarix-startup-time --instructions one start of each under callgrind: instructions to the
//                                       first paint and to exit
//   lumarix-startup-time --once         one start of Lumarix with its phases
// The port scan probes COM1 to COM30 through the port map of $XDG_CONFIG_HOME, as the program
// does. Run it offscreen and under an X server.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/control/FirstPaint.h"
#include "control/main/CAppMain.h"
#include "control/main/MainWindow.h"

extern char** environ;

namespace {

int StartOnce(int argc, char** argv) {
    const double started = MonotonicMs();
    double last = started;
    double lastCpu = CpuMs();
    std::string phases;
    const auto phase = [&](const char* what, double at, double cpu) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-44s %8.2f ms  (at %7.2f ms, CPU %6.2f ms)\n", what,
                      at - last, at - started, cpu - lastCpu);
        phases += line;
        last = at;
        lastCpu = cpu;
    };
    QApplication app(argc, argv);
    phase("QApplication", MonotonicMs(), CpuMs());
    CAppMain::SetUpApplication();
    phase("names, icon, font", MonotonicMs(), CpuMs());
    const bool socketLayer = CAppMain::SocketLayerReady();
    phase("socket layer", MonotonicMs(), CpuMs());
    MainWindow window;
    phase("main window built (with port scan)", MonotonicMs(), CpuMs());
    QuitOnFirstPaint painted(window, [&] { return window.PagesBuilt(); });
    window.show();
    painted.Watch();
    phase("shown", MonotonicMs(), CpuMs());
    QApplication::exec();
    phase("first paint", painted.PaintedAtMs(), painted.PaintedCpuMs());
    phase("the other pages built, after the paint", MonotonicMs(), CpuMs());
    std::fputs(phases.c_str(), stdout);
    return socketLayer ? 0 : 1;
}

// One whole process: from just before it is started to its first paint and to its exit.
struct Start {
    double toPaintMs = -1;
    double toExitMs = -1;
    double cpuMs = -1;  // user and system time of the whole process
    std::string output;
};

Start Run(const std::vector<std::string>& command) {
    Start start;
    int out[2];
    if (::pipe(out) != 0) {
        return start;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : command) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const double begun = MonotonicMs();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        start.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0) {
        return start;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return start;
    }
    start.toExitMs = MonotonicMs() - begun;
    start.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    const auto at = start.output.find(kFirstPaintLine);
    if (at != std::string::npos) {
        start.toPaintMs =
            std::atof(start.output.c_str() + at + std::strlen(kFirstPaintLine)) - begun;
    }
    return start;
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintRow(const char* what, const std::vector<double>& values, const char* unit) {
    const Spread s = SpreadOf(values);
    std::printf("  %-34s %8.2f %8.2f %8.2f %s\n", what, s.min, s.median, s.max, unit);
}

// Instructions of one start under callgrind: to the first paint (its dump there) and in all.
struct Counted {
    double toPaint = -1;
    double total = -1;
};

double SummaryOf(const std::string& file) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) {
        return -1;
    }
    char line[256];
    double summary = -1;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, "summary:", 8) == 0) {
            summary = std::atof(line + 8);
        }
    }
    std::fclose(in);
    return summary;
}

Counted CountInstructions(const std::string& program, const std::vector<std::string>& args) {
    char dir[] = "/tmp/lumarix-startup-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        return {};
    }
    const std::string out = std::string(dir) + "/callgrind.out";
    std::vector<std::string> command{"/usr/bin/valgrind", "--tool=callgrind", "-q",
                                     "--callgrind-out-file=" + out, program};
    command.insert(command.end(), args.begin(), args.end());
    Counted counted;
    if (Run(command).toExitMs >= 0) {
        // The dump at the first paint is part 1; what follows it to exit is the last part.
        counted.toPaint = SummaryOf(out + ".1");
        const double rest = SummaryOf(out);
        counted.total = counted.toPaint >= 0 && rest >= 0 ? counted.toPaint + rest : -1;
    }
    std::remove((out + ".1").c_str());
    std::remove(out.c_str());
    ::rmdir(dir);
    return counted;
}

int Instructions(const std::string& self) {
    const Counted ours = CountInstructions(self, {"--once"});
    const Counted floor = CountInstructions(EMPTY_WINDOW_PATH, {});
    if (ours.total < 0 || floor.total < 0) {
        std::fprintf(stderr,
                     "lumarix-startup-time: callgrind did not count (is valgrind there?)\n");
        return 1;
    }
    std::printf("instructions of one whole start (callgrind)   %12s %12s\n", "to 1st paint",
                "to exit");
    std::printf("  %-44s %12.0f %12.0f\n", "Lumarix", ours.toPaint, ours.total);
    std::printf("  %-44s %12.0f %12.0f\n", "empty window, five tabs", floor.toPaint, floor.total);
    std::printf("  %-44s %12.2f %12.2f x\n", "ratio", ours.toPaint / floor.toPaint,
                ours.total / floor.total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            return StartOnce(argc, argv);
        }
        if (std::strcmp(argv[i], "--instructions") == 0) {
            return Instructions(argv[0]);
        }
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        }
    }
    const std::vector<std::string> self{argv[0], "--once"};
    const std::vector<std::string> baseline{EMPTY_WINDOW_PATH};
    std::vector<double> paint[2], exit[2], cpu[2], paintRatio, exitRatio, cpuRatio;
    std::string phases;
    for (int round = 0; round < rounds; ++round) {
        // A B B A: the floor, Lumarix, Lumarix, the floor; each Lumarix start pairs with the
        // floor's start next to it.
        Start starts[4];
        for (int i = 0; i < 4; ++i) {
            const bool ours = i == 1 || i == 2;
            starts[i] = Run(ours ? self : baseline);
            if (starts[i].toPaintMs < 0) {
                std::fprintf(stderr,
                             "lumarix-startup-time: a start failed (is there a display?)\n");
                return 1;
            }
            paint[ours].push_back(starts[i].toPaintMs);
            exit[ours].push_back(starts[i].toExitMs);
            cpu[ours].push_back(starts[i].cpuMs);
        }
        phases = starts[2].output;
        for (const auto& [lumarix, floor] : {std::pair{1, 0}, std::pair{2, 3}}) {
            paintRatio.push_back(starts[lumarix].toPaintMs / starts[floor].toPaintMs);
            exitRatio.push_back(starts[lumarix].toExitMs / starts[floor].toExitMs);
            cpuRatio.push_back(starts[lumarix].cpuMs / starts[floor].cpuMs);
        }
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("whole process from its start, %d starts of each, A B B A (platform %s)\n",
                2 * rounds, platform != nullptr ? platform : "default");
    std::printf("  %-34s %8s %8s %8s\n", "", "min", "median", "max");
    PrintRow("to first paint: Lumarix", paint[1], "ms");
    PrintRow("to first paint: empty window", paint[0], "ms");
    PrintRow("to first paint: ratio, by pair", paintRatio, "x");
    PrintRow("to exit: Lumarix", exit[1], "ms");
    PrintRow("to exit: empty window", exit[0], "ms");
    PrintRow("to exit: ratio, by pair", exitRatio, "x");
    PrintRow("processor time: Lumarix", cpu[1], "ms");
    PrintRow("processor time: empty window", cpu[0], "ms");
    PrintRow("processor time: ratio, by pair", cpuRatio, "x");
    std::printf("where Lumarix's time went in its last start, in the process:\n");
    for (std::size_t at = 0, end = 0; (end = phases.find('\n', at)) != std::string::npos;
         at = end + 1) {
        if (phases.compare(at, std::strlen(kFirstPaintLine), kFirstPaintLine) != 0) {
            std::printf("%s\n", phases.substr(at, end - at).c_str());
        }
    }
    return 0;
}
