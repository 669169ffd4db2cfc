// How long the window's event loop waits while previews are drawn, as when the user arrows
// through a folder of photos:
//   thumbwright-preview-latency [--steps N] [--interval MS] FILE...
// Every interval (default 33 ms, a key's repeat rate) the next file is previewed, N times
// (default 30); a 1 ms timer meanwhile measures how late the loop serves it. Once drawn on the
// loop's own thread, once through the preview loader.
//   thumbwright-preview-latency --click PAUSE_MS FILE...
// Clicks the files in turn, each PAUSE_MS after the last one's preview was shown (the user
// looks at it), and tells how long each click took to its preview: once with the next file
// drawn ahead meanwhile, as the window does, once without.
#include "core/PreviewLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

PictureSet windowSurfaces()
{
    // The preview box's frame, two pixels a side.
    PictureSet pictures;
    pictures.preview = PictureSurface(QSize(4, 4), QSize(4, 4));
    return pictures;
}

struct Figures {
    std::vector<double> waits; // how late each tick of the 1 ms timer came, in ms
    double lastShownAfter = 0; // from the last request to its preview on screen, in ms
};

QElapsedTimer benchClock;

double now()
{
    return benchClock.nsecsElapsed() / 1e6;
}

// Runs the arrowing with request() making each preview; shownAt() tells when the last one
// reached the screen, 0 while it has not.
template <typename Request, typename ShownAt>
Figures arrow(const QStringList &files, int steps, int interval, Request request, ShownAt shownAt)
{
    Figures figures;
    double lastTick = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double tick = now();
        figures.waits.push_back(std::max(0.0, tick - lastTick - 1));
        lastTick = tick;
    });
    int step = 0;
    double lastRequest = 0;
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(interval);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (step == steps) {
            keys.stop();
            return;
        }
        lastRequest = now();
        request(files[step % files.size()]);
        ++step;
    });
    lastTick = now();
    probe.start();
    keys.start();
    while (keys.isActive() || shownAt() < lastRequest)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.lastShownAfter = shownAt() - lastRequest;
    return figures;
}

void print(const char *label, int steps, int shown, Figures figures)
{
    std::sort(figures.waits.begin(), figures.waits.end());
    const auto at = [&](double share) { return figures.waits[std::size_t(share * double(figures.waits.size() - 1))]; };
    std::printf("%-22s %d requests, %d shown; loop late by: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms; "
                "last preview shown %.1f ms after its request\n",
                label, steps, shown, at(0.5), at(0.99), figures.waits.back(), figures.lastShownAfter);
}

int usage()
{
    (void)std::fprintf(stderr, "usage: thumbwright-preview-latency [--steps N] [--interval MS] FILE...\n"
                               "       thumbwright-preview-latency --click PAUSE_MS FILE...\n");
    return 2;
}

// Clicks every file in turn, pause ms after the last preview was shown; the milliseconds from
// each click to its preview.
std::vector<double> clickThrough(const QStringList &files, int pause, bool drawAhead)
{
    PreviewLoader loader;
    PictureSet pictures = windowSurfaces();
    bool shown = false;
    const auto arrived = [&] { shown = true; };
    QObject::connect(&loader, &PreviewLoader::drawn, [&](const PictureSet &drawn) {
        pictures = drawn;
        arrived();
    });
    QObject::connect(&loader, &PreviewLoader::failed, arrived);
    std::vector<double> took;
    for (int i = 0; i < files.size(); ++i) {
        const double clicked = now();
        shown = false;
        loader.request(files[i], pictures, drawAhead && i + 1 < files.size() ? files[i + 1] : QString());
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        took.push_back(now() - clicked);
        QEventLoop looking;
        QTimer::singleShot(pause, &looking, &QEventLoop::quit);
        looking.exec();
    }
    return took;
}

void printClicks(const char *label, std::vector<double> took)
{
    // The first click has nothing drawn ahead in either case.
    const double first = took.front();
    took.erase(took.begin());
    std::sort(took.begin(), took.end());
    const double sum = std::accumulate(took.begin(), took.end(), 0.0);
    std::printf("%-26s first click %.1f ms; the %zu after it: mean %.1f ms, median %.1f ms, longest %.1f ms\n", label,
                first, took.size(), took.empty() ? 0 : sum / double(took.size()), took.empty() ? 0 : took[took.size() / 2],
                took.empty() ? 0 : took.back());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int steps = 30;
    int interval = 33;
    int pause = -1;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--click") && i + 1 < args.size())
            pause = args[++i].toInt();
        else if (args[i] == QLatin1String("--steps") && i + 1 < args.size())
            steps = args[++i].toInt();
        else if (args[i] == QLatin1String("--interval") && i + 1 < args.size())
            interval = args[++i].toInt();
        else if (args[i].startsWith(QLatin1String("--")))
            return usage();
        else
            files << args[i];
    }
    if (files.isEmpty() || steps < 1 || interval < 1)
        return usage();

    benchClock.start();
    if (pause >= 0) {
        // Alternating, so that both meet the machine's load alike.
        std::vector<double> ahead, plain;
        for (int round = 0; round < 3; ++round) {
            const std::vector<double> a = clickThrough(files, pause, true);
            const std::vector<double> p = clickThrough(files, pause, false);
            ahead.insert(ahead.end(), a.begin() + (round == 0 ? 0 : 1), a.end());
            plain.insert(plain.end(), p.begin() + (round == 0 ? 0 : 1), p.end());
        }
        printClicks("next file drawn ahead:", ahead);
        printClicks("nothing drawn ahead:", plain);
        return 0;
    }
    const PictureSet start = windowSurfaces();
    double shown = 0;
    const auto never = [] { return false; };
    int drawnOnLoop = 0;
    const Figures onLoop = arrow(
        files, steps, interval,
        [&](const QString &path) {
            try {
                PreviewLoader::drawFromFile(path, start, never);
            } catch (const std::exception &) {
            }
            ++drawnOnLoop;
            shown = now();
        },
        [&] { return shown; });
    print("drawn on the loop:", steps, drawnOnLoop, onLoop);

    PreviewLoader loader;
    int shownOff = 0;
    const auto arrived = [&] {
        ++shownOff;
        shown = now();
    };
    QObject::connect(&loader, &PreviewLoader::drawn, arrived);
    QObject::connect(&loader, &PreviewLoader::failed, arrived);
    const Figures offLoop = arrow(
        files, steps, interval, [&](const QString &path) { loader.request(path, start); }, [&] { return shown; });
    print("drawn by the loader:", steps, shownOff, offLoop);
    return 0;
}
