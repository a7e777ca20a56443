// SPDX-License-Identifier: GPL-3.0-or-later
// bench_screen_poller: how long a program takes to show its first screen, as
// a user waits for it.
//
//   bench_screen_poller [--timeout S] [--settle MS] [--shot FILE] [--hold MS]
//                       -- COMMAND ARGS...
//
// On the X display in $DISPLAY it grabs the whole root window, starts
// COMMAND, and grabs the screen again as often as it can, keeping the time
// of every change of the screen's content (a hash of the image). Once the
// screen has kept still for --settle ms (default 1500), apart from a blinking
// caret (two images taking turns), the images of that quiet spell are the
// final screen. It prints one line:
//
//   screen ms=412.3 stable_ms=412.3 first_change_ms=120.5 changes=9 final_images=2 polls=2051 poll_ms=1.31 grab=shm
//
//   ms               fork to the first time the screen showed a final image
//   stable_ms        fork to the change after which only final images were
//                    shown (the same as ms unless a final image came and went)
//   first_change_ms  fork to the first change of the screen at all
//   changes          changes seen before the screen settled
//   final_images     1, or 2 with a blinking caret
//   poll_ms          the mean time between two grabs: a change is timed at
//                    the start of the grab that first saw it, so at most
//                    this much after it reached the screen
//   grab             shm (shared memory) or copy (XGetImage)
//
// Then it ends COMMAND's process group (SIGTERM, SIGKILL after two seconds)
// and waits for it. --shot FILE also writes the screen as it was at "ms", as
// a binary PPM, to check that what was timed is the content and not an empty
// frame; --hold MS leaves COMMAND running that long after the line, for a
// screenshot by another tool. Errors print "screen error=WHAT ..." and exit
// 1: COMMAND ended before the screen settled, the screen never settled within
// --timeout seconds (default 30), the screen never changed, or no display.
//
// Run it on a display of its own (an Xvfb without a window manager, as
// bench/screen_ratios.sh starts), since anything else drawing there counts.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if PERUKA_HAVE_XSHM
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TOptions {
    double TimeoutSeconds = 30;
    double SettleMs = 1500;
    double HoldMs = 0;
    const char* Shot = nullptr;
    std::vector<char*> Command; // ends with nullptr
};

[[noreturn]] void Fail(const std::string& what)
{
    std::printf("screen error=%s\n", what.c_str());
    std::fflush(stdout);
    std::exit(1);
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: bench_screen_poller [--timeout S] [--settle MS] [--shot FILE] [--hold MS] -- "
                 "COMMAND ARGS...\n");
    std::exit(2);
}

double NumberArgument(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value > 0))
        Usage();
    return value;
}

TOptions ParseOptions(int argc, char** argv)
{
    TOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--timeout" && i + 1 < argc)
            options.TimeoutSeconds = NumberArgument(argv[++i]);
        else if (arg == "--settle" && i + 1 < argc)
            options.SettleMs = NumberArgument(argv[++i]);
        else if (arg == "--hold" && i + 1 < argc)
            options.HoldMs = NumberArgument(argv[++i]);
        else if (arg == "--shot" && i + 1 < argc)
            options.Shot = argv[++i];
        else
            Usage();
    }
    if (i >= argc)
        Usage();
    for (; i < argc; ++i)
        options.Command.push_back(argv[i]);
    options.Command.push_back(nullptr);
    return options;
}

// The root window's pixels, by shared memory when the server offers it (a
// local Xvfb does), by XGetImage otherwise.
class TScreenGrabber {
public:
    TScreenGrabber()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            Fail("no-display");
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        width_ = DisplayWidth(display_, screen);
        height_ = DisplayHeight(display_, screen);
#if PERUKA_HAVE_XSHM
        if (XShmQueryExtension(display_))
            StartShm(screen);
#endif
    }

    ~TScreenGrabber()
    {
#if PERUKA_HAVE_XSHM
        if (image_ != nullptr) {
            XShmDetach(display_, &shm_);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        }
#endif
        XCloseDisplay(display_);
    }

    [[nodiscard]] bool Shared() const noexcept { return image_ != nullptr; }

    // With Keep(true), every distinct image grabbed stays, by its hash, for
    // WriteShot.
    void Keep(bool keep) { keep_ = keep; }

    // The image of `hash` as a binary PPM (24- and 32-bit TrueColor
    // screens); false when it was not kept or cannot be written.
    bool WriteShot(std::uint64_t hash, const char* path) const
    {
        const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                       [hash](const TKept& k) { return k.Hash == hash; });
        if (kept == kept_.end() || (bitsPerPixel_ != 32 && bitsPerPixel_ != 24))
            return false;
        std::FILE* out = std::fopen(path, "wb");
        if (out == nullptr)
            return false;
        std::fprintf(out, "P6\n%d %d\n255\n", width_, height_);
        const int bytesPerPixel = bitsPerPixel_ / 8;
        std::vector<unsigned char> row(std::size_t(width_) * 3);
        for (int y = 0; y < height_; ++y) {
            const auto* line = reinterpret_cast<const unsigned char*>(kept->Bytes.data()) + std::size_t(y) * bytesPerLine_;
            for (int x = 0; x < width_; ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, line + std::size_t(x) * bytesPerPixel, std::size_t(bytesPerPixel));
                row[std::size_t(x) * 3] = Channel(pixel, redMask_);
                row[std::size_t(x) * 3 + 1] = Channel(pixel, greenMask_);
                row[std::size_t(x) * 3 + 2] = Channel(pixel, blueMask_);
            }
            std::fwrite(row.data(), 1, row.size(), out);
        }
        return std::fclose(out) == 0;
    }

    TScreenGrabber(const TScreenGrabber&) = delete;
    TScreenGrabber& operator=(const TScreenGrabber&) = delete;

    // A hash of the screen's content as it is now. Hashing a whole screen
    // takes longer than comparing it, so a grab that shows what the last one
    // did gives back the last hash.
    std::uint64_t Grab()
    {
#if PERUKA_HAVE_XSHM
        if (image_ != nullptr) {
            if (!XShmGetImage(display_, root_, image_, 0, 0, AllPlanes))
                Fail("grab-failed");
            return Remember(*image_);
        }
#endif
        XImage* image = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
        if (image == nullptr)
            Fail("grab-failed");
        const std::uint64_t hash = Remember(*image);
        XDestroyImage(image);
        return hash;
    }

private:
#if PERUKA_HAVE_XSHM
    void StartShm(int screen)
    {
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                                 ZPixmap, nullptr, &shm_, width_, height_);
        if (image_ == nullptr)
            return;
        shm_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            XDestroyImage(image_);
            image_ = nullptr;
            return;
        }
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        const bool attached = image_->data != reinterpret_cast<char*>(-1) && XShmAttach(display_, &shm_);
        XSync(display_, False);
        // Marked for removal at once: the segment goes when both sides detach,
        // even if this process is killed.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (image_->data != reinterpret_cast<char*>(-1))
                shmdt(image_->data);
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
    }
#endif

    std::uint64_t Remember(const XImage& image)
    {
        const std::size_t size = std::size_t(image.bytes_per_line) * image.height;
        if (last_.size() == size && std::memcmp(last_.data(), image.data, size) == 0)
            return lastHash_;
        last_.assign(image.data, image.data + size);
        lastHash_ = Hash(image);
        if (keep_) {
            bitsPerPixel_ = image.bits_per_pixel;
            bytesPerLine_ = image.bytes_per_line;
            redMask_ = image.red_mask;
            greenMask_ = image.green_mask;
            blueMask_ = image.blue_mask;
            if (std::none_of(kept_.begin(), kept_.end(), [this](const TKept& k) { return k.Hash == lastHash_; }))
                kept_.push_back({lastHash_, last_});
        }
        return lastHash_;
    }

    static unsigned char Channel(std::uint32_t pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long value = (pixel & mask) >> shift;
        const unsigned long top = mask >> shift;
        return static_cast<unsigned char>(value * 255 / top);
    }

    // Four independent lanes of eight bytes: about a millisecond and a half
    // for 1280 x 1024. Padding at the end of a row is hashed too;
    // it does not change between grabs.
    static std::uint64_t Hash(const XImage& image)
    {
        const std::size_t size = std::size_t(image.bytes_per_line) * image.height;
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data);
        constexpr std::uint64_t kPrime = 0x100000001B3ULL;
        std::uint64_t lanes[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                                  0x27D4EB2F165667C5ULL};
        std::size_t i = 0;
        for (; i + 32 <= size; i += 32)
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t word;
                std::memcpy(&word, bytes + i + 8 * lane, 8);
                lanes[lane] = (lanes[lane] ^ word) * kPrime;
                lanes[lane] ^= lanes[lane] >> 29;
            }
        std::uint64_t h = lanes[0];
        for (int lane = 1; lane < 4; ++lane)
            h = (h ^ lanes[lane]) * kPrime;
        for (; i < size; ++i)
            h = (h ^ bytes[i]) * kPrime;
        return h;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    int width_ = 0;
    int height_ = 0;
    XImage* image_ = nullptr;
    std::vector<char> last_;
    std::uint64_t lastHash_ = 0;
    struct TKept {
        std::uint64_t Hash;
        std::vector<char> Bytes;
    };
    bool keep_ = false;
    std::vector<TKept> kept_;
    int bitsPerPixel_ = 0;
    int bytesPerLine_ = 0;
    unsigned long redMask_ = 0;
    unsigned long greenMask_ = 0;
    unsigned long blueMask_ = 0;
#if PERUKA_HAVE_XSHM
    XShmSegmentInfo shm_ {};
#endif
};

struct TChange {
    double Ms; // since the fork
    std::uint64_t Hash; // the screen from then until the next change
};

// Whether the changes after `since` (the screen at `since` included) are a
// still screen or a blink: one image, or two of which one comes back.
// Fills `finals` with the images of that spell.
bool Settled(const std::vector<TChange>& changes, double since, std::vector<std::uint64_t>& finals)
{
    std::size_t first = 0; // the change in effect at `since`
    while (first + 1 < changes.size() && changes[first + 1].Ms <= since)
        ++first;
    finals.assign(1, changes[first].Hash);
    bool cameBack = false;
    for (std::size_t i = first + 1; i < changes.size(); ++i) {
        const std::uint64_t hash = changes[i].Hash;
        if (std::find(finals.begin(), finals.end(), hash) != finals.end()) {
            cameBack = true;
            continue;
        }
        finals.push_back(hash);
        if (finals.size() > 2)
            return false;
    }
    return finals.size() == 1 || cameBack;
}

bool IsFinal(const std::vector<std::uint64_t>& finals, std::uint64_t hash)
{
    return std::find(finals.begin(), finals.end(), hash) != finals.end();
}

// Whether the command has ended, without reaping it: while it is not
// reaped, its process id and group stay ours to signal.
bool Ended(pid_t pid, siginfo_t& info)
{
    info = {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends the command's whole process group: SIGTERM, then SIGKILL after two
// seconds (and for anything the command left in its group), then reaps it.
void EndCommand(pid_t pid)
{
    kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    siginfo_t info;
    while (!Ended(pid, info) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    const TOptions options = ParseOptions(argc, argv);
    TScreenGrabber grabber;
    grabber.Keep(options.Shot != nullptr);
    const std::uint64_t before = grabber.Grab();

    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        Fail("fork-failed");
    if (pid == 0) {
        setpgid(0, 0);
        execvp(options.Command[0], options.Command.data());
        std::fprintf(stderr, "bench_screen_poller: cannot run %s: %s\n", options.Command[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid); // either side may win the race; both ask the same

    const auto sinceStart = [&start] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<TChange> changes {{0.0, before}};
    std::vector<std::uint64_t> finals;
    std::size_t polls = 0;
    double lastPollMs = 0;
    for (;;) {
        const double now = sinceStart();
        const std::uint64_t hash = grabber.Grab();
        ++polls;
        lastPollMs = now;
        if (hash != changes.back().Hash)
            changes.push_back({now, hash});

        siginfo_t info;
        if (Ended(pid, info)) {
            const int code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            EndCommand(pid);
            Fail("command-ended exit=" + std::to_string(code) + " changes=" + std::to_string(changes.size() - 1));
        }
        if (now >= options.SettleMs && changes.size() > 1
            && Settled(changes, now - options.SettleMs, finals))
            break;
        if (now > options.TimeoutSeconds * 1000) {
            EndCommand(pid);
            Fail(changes.size() == 1 ? "never-changed" : "never-settled changes=" + std::to_string(changes.size() - 1));
        }
        // A short pause, so that the poller and the X server leave the
        // command most of the machine.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (IsFinal(finals, before) && finals.size() == 1) {
        EndCommand(pid);
        Fail("never-changed");
    }
    const TChange* firstFinal = nullptr;
    for (const TChange& change : changes)
        if (IsFinal(finals, change.Hash) && change.Hash != before) {
            firstFinal = &change;
            break;
        }
    std::size_t stable = changes.size() - 1;
    while (stable > 1 && IsFinal(finals, changes[stable - 1].Hash))
        --stable;
    if (options.Shot != nullptr && !grabber.WriteShot(firstFinal->Hash, options.Shot)) {
        EndCommand(pid);
        Fail("shot-not-written");
    }
    std::printf("screen ms=%.1f stable_ms=%.1f first_change_ms=%.1f changes=%zu final_images=%zu polls=%zu "
                "poll_ms=%.2f grab=%s\n",
                firstFinal->Ms, changes[stable].Ms, changes[1].Ms, changes.size() - 1, finals.size(), polls,
                lastPollMs / double(polls), grabber.Shared() ? "shm" : "copy");
    std::fflush(stdout);
    if (options.HoldMs > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(options.HoldMs));
    EndCommand(pid);
    return 0;
}
