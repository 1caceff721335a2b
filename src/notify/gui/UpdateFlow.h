#pragma once
// The window part of the update check (the main window's timer 1): the check itself
// runs on a worker; its decision comes back to the window thread, which asks the
// question, hands over to the updater and quits, runs the update dialog in an updater,
// or tells the user that the system's package manager updates this install.
#include "notify/LiveUpdate.h"
#include "ui/gui/UiPost.h"

#include <QString>
#include <functional>

class QWidget;

namespace norvex {

struct UpdateUi {
    // OK/Cancel question; true for OK.
    std::function<bool(const QString &)> ask;
    // Message box with an OK button.
    std::function<void(const QString &)> tell;
    // Ends the program (the quit message).
    std::function<void()> quit;
    // Runs the update dialog modally (an updater process).
    std::function<void()> runUpdater;
};

enum class UpdateFlowResult { kNothing, kHandedOver, kHandOverFailed, kRanUpdater, kTold };

// Acts on a decided check on the window thread.
UpdateFlowResult RunUpdateFlow(const UpdateCheck &check, const UpdateUi &ui);

// Starts the check on a worker; the decision is acted on through `post` (dropped when
// the window is gone).  False when no worker could start.
bool StartUpdateCheck(UiPost::Sender post, UpdateUi ui);

// The defaults for a window: message boxes owned by `window`, QCoreApplication::quit,
// and CLiveUpdate over the own command line.
UpdateUi DefaultUpdateUi(QWidget *window);

} // namespace norvex
