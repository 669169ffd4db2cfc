#pragma once

// What the window suites check under every locale they run in: the locale really is the one
// asked for, the windows' face was found (not a wider fallback), and each control's text fits
// its place in the face actually used.
#include "ui/UiFont.h"

#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <clocale>

namespace TextFit {

// A suite run under a locale that was never generated would quietly run under C.
inline void checkLocaleIsTheOneAsked()
{
    const QByteArray asked = qgetenv("LC_ALL").isEmpty() ? qgetenv("LANG") : qgetenv("LC_ALL");
    if (asked.startsWith("ja_JP")) {
#ifndef Q_OS_WIN // Windows's C library names its locales otherwise; Wine takes LANG for the user's
        QVERIFY2(QByteArray(std::setlocale(LC_CTYPE, nullptr)).startsWith("ja_JP"),
                 "ja_JP.UTF-8 is not generated (tools/make-locales.sh)");
#endif
        QCOMPARE(QLocale().language(), QLocale::Japanese);
    }
}

// The face the windows name is the one drawn with.
inline void checkFaceFound(const QFont &font)
{
    QVERIFY(!font.families().isEmpty());
    QCOMPARE(QFontInfo(font).family(), font.families().constFirst());
    QVERIFY(QFontMetrics(font).inFont(QChar(u'率')));
}

// Every label, check box, button and frame title below root fits its control, and every
// label lies inside its parent.
inline void checkTextsFit(const QWidget *root)
{
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        const QString name = label->objectName() + QStringLiteral(": ") + label->text();
        int widest = 0;
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        QVERIFY2(widest <= label->contentsRect().width(),
                 qPrintable(name + QStringLiteral(" %1 > %2").arg(widest).arg(label->contentsRect().width())));
        // A frame's border line covers its outermost pixels.
        const QWidget *parent = label->parentWidget();
        const int border = qobject_cast<const QGroupBox *>(parent) ? 1 : 0;
        QVERIFY2(parent->rect().adjusted(border, 0, -border, -border).contains(label->geometry()), qPrintable(name));
    }
    for (const QCheckBox *box : root->findChildren<QCheckBox *>()) {
        const int needed = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
            + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box)
            + box->fontMetrics().horizontalAdvance(box->text());
        QVERIFY2(needed <= box->width(), qPrintable(box->objectName() + QStringLiteral(": ") + box->text()));
    }
    for (const QPushButton *button : root->findChildren<QPushButton *>())
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 4 <= button->width(),
                 qPrintable(button->objectName()));
    for (const QGroupBox *frame : root->findChildren<QGroupBox *>())
        QVERIFY2(frame->fontMetrics().horizontalAdvance(frame->title()) <= frame->width(),
                 qPrintable(frame->objectName()));
}

} // namespace TextFit
