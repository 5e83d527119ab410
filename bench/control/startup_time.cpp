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
//   ... --before PATH                   also an earlier build's lumarix-startup-time, in the same
//                                       turns (A B C C B A), for before and after in one run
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
#include <tuple>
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
    std::printf("  %-50s %8.2f %8.2f %8.2f %s\n", what, s.min, s.median, s.max, unit);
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

// The programs a run compares: the floor first, then Lumarix, then an earlier build's if given.
struct Program {
    std::string name;
    std::vector<std::string> command;  // the whole start; under callgrind after valgrind's own
};

std::vector<Program> ProgramsOf(const char* self, const char* before) {
    std::vector<Program> programs{{"empty window, five tabs", {EMPTY_WINDOW_PATH}},
                                  {"Lumarix", {self, "--once"}}};
    if (before != nullptr) {
        programs.push_back({"Lumarix, the earlier build", {before, "--once"}});
    }
    return programs;
}

int Instructions(const std::vector<Program>& programs) {
    std::vector<Counted> counts;
    for (const Program& program : programs) {
        counts.push_back(CountInstructions(program.command[0],
                                           {program.command.begin() + 1, program.command.end()}));
        if (counts.back().total < 0) {
            std::fprintf(stderr,
                         "lumarix-startup-time: callgrind did not count (is valgrind there?)\n");
            return 1;
        }
    }
    std::printf("instructions of one whole start (callgrind)   %12s %12s   %s\n", "to 1st paint",
                "to exit", "ratio to the empty window");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::printf("  %-44s %12.0f %12.0f   %.2f x, %.2f x\n", programs[i].name.c_str(),
                    counts[i].toPaint, counts[i].total, counts[i].toPaint / counts[0].toPaint,
                    counts[i].total / counts[0].total);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 10;
    bool instructions = false;
    const char* before = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            return StartOnce(argc, argv);
        }
        if (std::strcmp(argv[i], "--instructions") == 0) {
            instructions = true;
        }
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        }
        if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            before = argv[++i];
        }
    }
    const std::vector<Program> programs = ProgramsOf(argv[0], before);
    if (instructions) {
        return Instructions(programs);
    }
    // Per program: starts to the first paint, to exit, processor time; and each Lumarix start's
    // ratio to the mean of the floor's two starts in its round.
    struct Figures {
        std::vector<double> paint, exit, cpu, paintRatio, exitRatio, cpuRatio;
    };
    std::vector<Figures> figures(programs.size());
    std::string phases;
    for (int round = 0; round < rounds; ++round) {
        // A B B A (A B C C B A with an earlier build): every program meets the same machine.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            order.push_back(i);
        }
        order.insert(order.end(), order.rbegin(), order.rend());
        std::vector<Start> starts(programs.size() * 2);
        std::vector<int> seen(programs.size(), 0);
        for (const std::size_t program : order) {
            Start start = Run(programs[program].command);
            if (start.toPaintMs < 0) {
                std::fprintf(stderr,
                             "lumarix-startup-time: a start failed (is there a display?)\n");
                return 1;
            }
            if (program == 1) {
                phases = start.output;
            }
            starts[program * 2 + static_cast<std::size_t>(seen[program]++)] = start;
        }
        const double floorPaint = (starts[0].toPaintMs + starts[1].toPaintMs) / 2;
        const double floorExit = (starts[0].toExitMs + starts[1].toExitMs) / 2;
        const double floorCpu = (starts[0].cpuMs + starts[1].cpuMs) / 2;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            Figures& f = figures[i / 2];
            f.paint.push_back(starts[i].toPaintMs);
            f.exit.push_back(starts[i].toExitMs);
            f.cpu.push_back(starts[i].cpuMs);
            f.paintRatio.push_back(starts[i].toPaintMs / floorPaint);
            f.exitRatio.push_back(starts[i].toExitMs / floorExit);
            f.cpuRatio.push_back(starts[i].cpuMs / floorCpu);
        }
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("whole process from its start, %d starts of each in turns (platform %s)\n",
                2 * rounds, platform != nullptr ? platform : "default");
    std::printf("  %-50s %8s %8s %8s\n", "", "min", "median", "max");
    for (const auto& [what, values, ratios] :
         {std::tuple{"to first paint", &Figures::paint, &Figures::paintRatio},
          std::tuple{"to exit", &Figures::exit, &Figures::exitRatio},
          std::tuple{"processor time", &Figures::cpu, &Figures::cpuRatio}}) {
        std::printf("%s\n", what);
        for (std::size_t i = 0; i < programs.size(); ++i) {
            PrintRow(programs[i].name.c_str(), figures[i].*values, "ms");
        }
        for (std::size_t i = 1; i < programs.size(); ++i) {
            PrintRow((programs[i].name + ", ratio in its round").c_str(), figures[i].*ratios, "x");
        }
    }
    std::printf("where Lumarix's time went in its last start, in the process:\n");
    for (std::size_t at = 0, end = 0; (end = phases.find('\n', at)) != std::string::npos;
         at = end + 1) {
        if (phases.compare(at, std::strlen(kFirstPaintLine), kFirstPaintLine) != 0) {
            std::printf("%s\n", phases.substr(at, end - at).c_str());
        }
    }
    return 0;
}
