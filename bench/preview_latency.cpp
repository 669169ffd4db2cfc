// How long the window's event loop waits while previews are drawn, as when the user arrows
// through a folder of photos:
//   thumbwright-preview-latency [--steps N] [--interval MS] FILE...
// Every interval (default 33 ms, a key's repeat rate) the next file is previewed, N times
// (default 30); a 1 ms timer meanwhile measures how late the loop serves it. Once drawn on the
// loop's own thread, once through the preview loader.
#include "core/PreviewLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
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
    (void)std::fprintf(stderr, "usage: thumbwright-preview-latency [--steps N] [--interval MS] FILE...\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int steps = 30;
    int interval = 33;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--steps") && i + 1 < args.size())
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
