/*
 * Turns a RunView into display text, with no state of its own: the same view gives the same words.
 * The longer texts are put together from the shorter ones, and an empty string means that there is
 * nothing to say yet.
 */
#include "station/run_texts.h"

#include <cstdio>

namespace zel {
namespace {

constexpr const char* kArrow = " \u2192 ";
constexpr const char* kGoing = "\u2026";
// From this many automatic repeats on, a logger that still does not answer
// is said so: one repeat is a hiccup, two are a cable or a logger to look at.
constexpr int kRepeatsToTell = 2;
constexpr const char* kNoAnswerYet
    = "The logger does not answer: check its USB cable, that it is switched on and that it is not measuring.";
constexpr const char* kRepeatsByItself = "The update repeats by itself.";

} // namespace

const char* phaseText(RunPhase phase)
{
    switch (phase) {
    case RunPhase::Identifying:
        return "identifying";
    case RunPhase::Transferring:
        return "transferring";
    case RunPhase::Restarting:
        return "module restarting";
    case RunPhase::Verifying:
        return "verifying";
    case RunPhase::Succeeded:
        return "done";
    case RunPhase::Cancelled:
        return "cancelled";
    case RunPhase::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can point out a phase added without its word.
    return "";
}

std::string stateText(const RunView& run)
{
    return run.cancelAsked ? "ending" : phaseText(run.phase);
}

std::string rateText(const RunView& run)
{
    if (run.phase != RunPhase::Transferring || run.rate.bytesPerSecond <= 0)
        return {};
    const int left = run.rate.secondsLeft;
    char text[64];
    // 80 seconds give 80 / 60 = 1 and 80 % 60 = 20, so "1:20 left". Minutes do not roll over into
    // hours: 3700 seconds show as "61:40".
    std::snprintf(text, sizeof text, "%.0f B/s  %d:%02d left", run.rate.bytesPerSecond, left / 60, left % 60);
    return text;
}

std::string restartText(const RunView& run)
{
    if (run.phase != RunPhase::Restarting)
        return {};
    return "restarting " + std::to_string(run.restartSecondsLeft) + " s";
}

std::string progressText(const RunView& run)
{
    if (run.phase == RunPhase::Restarting)
        return restartText(run);
    std::string text = std::to_string(run.percent) + "%";
    const std::string rate = rateText(run);
    if (!rate.empty())
        text.append("  ").append(rate);
    return text;
}

std::string loggerText(const RunView& run)
{
    if (!run.loggerClass)
        return {};
    // A class without a version shows a dash, as in "26145 V-".
    return std::to_string(*run.loggerClass) + " V" + run.loggerVersion.value_or("-");
}

std::string moduleText(const RunView& run)
{
    if (run.keptCurrent && run.moduleBefore)
        return *run.moduleBefore + kKeptMark;
    if (!run.moduleBefore && !run.image)
        return {};
    const std::string before = run.moduleBefore.value_or("?");
    // Asked before the line below, so that a broken-off run names the image it was sending, with
    // the mark, and not just a dash.
    if (run.incomplete())
        return before + kArrow + run.image.value_or("?") + kIncompleteMark;
    return before + kArrow + run.moduleAfter.value_or(run.ended() ? "-" : kGoing);
}

std::string outcomeText(const RunView& run)
{
    if (run.ended())
        return reasonAndResult(run.reason, run.resultText);
    // With 0 or 1 repeats nothing is said. The count alone is not enough: once the run is past
    // Identifying the notice goes, even if repeats still stands at 2.
    if (run.phase != RunPhase::Identifying || run.repeats < kRepeatsToTell)
        return {};
    std::string text = run.reason.empty() ? kNoAnswerYet : run.reason;
    text.append(" ").append(kRepeatsByItself);
    return text;
}

} // namespace zel
