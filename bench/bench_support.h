// SPDX-License-Identifier: MIT
#pragma once
// Small helpers shared by the window benchmarks: sample statistics and an honest note of
// where the window was painted.

#include <QEvent>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

// The sample at quantile q (0..1) by the nearest-rank rule; 0 for no samples.
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * double(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

inline double median(const std::vector<double>& samples)
{
    return quantile(samples, 0.5);
}

// Without an X server Qt would abort; paint into memory instead and say so.
inline void chooseGuiPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline void printPlatform()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen"))
        std::printf("platform: offscreen (no X display; windows are painted into memory, "
                    "not shown; run under xvfb-run -a for shown-window figures)\n");
    else
        std::printf("platform: %s, DISPLAY=%s\n", qPrintable(platform),
                    qPrintable(qEnvironmentVariable("DISPLAY")));
}

// Counts paints so the figures show that the repaint was part of what was timed.
class PaintCounter : public QObject
{
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace bench
