#include "notify/gui/UpdateFlow.h"

#include "core/WorkerThreads.h"
#include "notify/LiveUpdateDownload.h"
#include "notify/LiveUpdateHandOver.h"
#include "notify/gui/LiveUpdate.h"
#include "ui/gui/QtText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace norvex {

UpdateFlowResult RunUpdateFlow(const UpdateCheck &check, const UpdateUi &ui) {
    switch (check.action) {
    case UpdateAction::kNone:
        return UpdateFlowResult::kNothing;
    case UpdateAction::kRunUpdater:
        if (ui.runUpdater)
            ui.runUpdater();
        return UpdateFlowResult::kRanUpdater;
    case UpdateAction::kPackageManaged:
        ui.tell(AnsiToQString(kPackageManagedText));
        return UpdateFlowResult::kTold;
    case UpdateAction::kAsk:
        break;
    }
    if (!ui.ask(AnsiToQString(kUpdateQuestion)))
        return UpdateFlowResult::kNothing;
    const HandOverResult handOver = HandOver();
    if (!handOver.ok) {
        ui.tell(AnsiToQString(handOver.error.empty()
                                  ? std::string("无法启动更新程序，原来的程序没有改变。")
                                  : handOver.error));
        return UpdateFlowResult::kHandOverFailed;
    }
    ui.quit();
    return UpdateFlowResult::kHandedOver;
}

bool StartUpdateCheck(UiPost::Sender post, UpdateUi ui) {
    return WorkerThreads::Instance().Start("update-check",
                                           [post, ui = std::move(ui)](std::stop_token) {
                                               const UpdateCheck check = CheckForUpdate();
                                               if (check.action == UpdateAction::kNone)
                                                   return;
                                               post([check, ui] { RunUpdateFlow(check, ui); });
                                           });
}

UpdateUi DefaultUpdateUi(QWidget *window) {
    QPointer<QWidget> owner(window);
    UpdateUi ui;
    ui.ask = [owner](const QString &text) {
        return QMessageBox::question(owner, owner ? owner->windowTitle() : QString(), text,
                                     QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Ok) == QMessageBox::Ok;
    };
    ui.tell = [owner](const QString &text) {
        QMessageBox::information(owner, owner ? owner->windowTitle() : QString(), text);
    };
    ui.quit = [] { QCoreApplication::quit(); };
    ui.runUpdater = [owner] {
        std::shared_ptr<LiveUpdateState> state = LiveUpdateState::FromCommandLine(OwnCommandLine());
        if (!state)
            return;
        CLiveUpdate dlg(state, owner);
        dlg.exec();
    };
    return ui;
}

} // namespace norvex
