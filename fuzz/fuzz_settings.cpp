// The app.ini reader: splitting any bytes into lines and applying them in order.
#include "core/Failure.h"
#include "core/SettingsFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

// Refuses some values as the window does, so the failure path runs too.
class Target : public SettingsTarget {
public:
    void applyDrive(const QString &value) override { check(value); }
    void applyFolder(const QString &value) override { check(value); }
    void applyWidth(const QString &value) override { check(value); }
    void applyQuality(const QString &value) override { check(value); }
    void applyDestination(const QString &value) override { check(value); }
    void lineFailed(const SettingsLine &, int number) override
    {
        if (number != PathNotFound)
            std::abort();
    }

private:
    static void check(const QString &value)
    {
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
            std::abort(); // a value never spans lines
        if (value.size() % 3 == 1)
            throw Failure::forFile(PathNotFound, value);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<SettingsLine> lines = parseSettingsText(bytes);
    for (const SettingsLine &line : lines)
        if (line.tag.size() > 5)
            std::abort();
    Target target;
    applySettings(lines, QStringLiteral("/program/"), target);
    applySettings(std::nullopt, QStringLiteral("/program/"), target);
    return 0;
}
