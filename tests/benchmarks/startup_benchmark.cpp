// How long each program takes from process start to its first board list
// and to its main window shown, beside a bare Qt window, against a simulated
// world with a programmer board and a board in its bootloader.
//
// Each start is a process of its own (this program, started again with
// "--child <variant>"); the parent reads CLOCK_MONOTONIC just before it
// spawns the child, the child reads it at the two points and prints the
// readings, so the figures include loading the program and Qt.
//
//   startup_benchmark [runs]      (default 7; median and worst per variant)
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "boardtoolforms.h"
#include "libusb.h"
#include "platform/programdir.h"
#include "programmerforms.h"
#include "world.h"

extern char** environ;

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Notes the moment the window's first paint arrives and then ends the
// event loop.
class FirstPaint : public QObject {
public:
    std::int64_t at = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (at == 0 && event->type() == QEvent::Paint) {
            at = monotonicNs();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The program's start as its main() runs it (runProgram), with the two
// readings in between. `listed` is taken when the forms exist: both main
// windows enumerate the boards while they are created.
template <typename CreateForms>
int runChild(int argc, char* argv[], const char* programDir, CreateForms&& createForms) {
    libusb::LoadDLL();
    std::int64_t listed = 0;
    FirstPaint paint;
    {
        QApplication app(argc, argv);
        if (programDir != nullptr) korvalis::SetProgramDir(QString::fromUtf8(programDir));
        auto forms = createForms();
        listed = monotonicNs();
        forms->main.installEventFilter(&paint);
        forms->main.show();
        // A window that is never painted still ends the run.
        QTimer::singleShot(10000, &app, &QCoreApplication::quit);
        app.exec();
        forms->main.removeEventFilter(&paint);
    }
    libusb::UnloadDLL();
    std::printf("%lld %lld\n", static_cast<long long>(listed), static_cast<long long>(paint.at));
    return paint.at != 0 ? 0 : 1;
}

struct BareForms {
    QWidget main;
};

int child(int argc, char* argv[], const std::string& variant) {
    if (variant == "bare") {
        return runChild(argc, argv, nullptr, [] { return std::make_unique<BareForms>(); });
    }
    if (variant == "tessaro") {
        return runChild(argc, argv, KORVALIS_BOARDTOOL_DIR, createBoardToolForms);
    }
    if (variant == "varnholt") {
        return runChild(argc, argv, KORVALIS_CHIPPROGRAMMER_DIR, createChipProgrammerForms);
    }
    std::fprintf(stderr, "unknown variant %s\n", variant.c_str());
    return 2;
}

struct Sample {
    double listedMs;
    double shownMs;
};

// One start of a variant; none when the child failed.
std::optional<Sample> startOnce(const char* self, const char* variant) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char childFlag[] = "--child";
    std::string variantArg = variant;
    char* args[] = {const_cast<char*>(self), childFlag, variantArg.data(), nullptr};
    pid_t pid = 0;
    const std::int64_t start = monotonicNs();
    const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long listed = 0;
    long long shown = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lld %lld", &listed, &shown) != 2) {
        return std::nullopt;
    }
    return Sample{static_cast<double>(listed - start) / 1e6,
                  static_cast<double>(shown - start) / 1e6};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double worst(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv, argv[2]);

    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
    // Every child joins this world through SIMUSB_WORLD.
    simusb::World world;
    world.addProgrammer();
    world.addBootloader(3, 128);

    std::printf("start-up, %d runs each, milliseconds from process start (median / worst)\n", runs);
    std::printf("%-10s %22s %22s %14s\n", "variant", "first board list", "window shown",
                "shown / bare");
    double bareShown = 0;
    int failures = 0;
    for (const char* variant : {"bare", "tessaro", "varnholt"}) {
        std::vector<double> listed;
        std::vector<double> shown;
        for (int i = 0; i < runs; ++i) {
            const std::optional<Sample> sample = startOnce(argv[0], variant);
            if (!sample) {
                ++failures;
                continue;
            }
            listed.push_back(sample->listedMs);
            shown.push_back(sample->shownMs);
        }
        if (shown.empty()) {
            std::printf("%-10s failed to start\n", variant);
            continue;
        }
        if (std::strcmp(variant, "bare") == 0) bareShown = median(shown);
        std::printf("%-10s %10.1f / %9.1f %10.1f / %9.1f %13.1fx\n", variant, median(listed),
                    worst(listed), median(shown), worst(shown),
                    bareShown > 0 ? median(shown) / bareShown : 0.0);
    }
    std::printf("(bare: \"first board list\" is the window created; it lists no boards)\n");
    if (failures > 0) std::printf("%d start(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
