#pragma once
// The main window on its own for widget tests: a settings file and endpoints of its own
// (every outside service at a closed loopback port), no monitor, update or statistics
// fetch, no real pings, and its message boxes collected instead of shown.
#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "seo/SeoFetchMarks.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <QKeyEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvex::test {

// Endpoints with every outside service at a closed loopback port, then `extra`.
inline std::string ClosedEndpoints(const std::string &extra = {}) {
    std::string text = "[endpoints]\n";
    for (const char *key : {"seo.baidu", "seo.google", "seo.yahoo", "seo.sogou", "seo.soso",
                            "seo.yodao", "seo.live", "seo.yahoo.explorer", "update", "maker.pages",
                            "maker.help", "maker.link", "stats.api", "alexa.data", "trends",
                            "tranco", "tranco.list", "crux", "plausible", "umami", "matomo",
                            "tongji"})
        text += std::string(key) + "=http://127.0.0.1:1\n";
    return text + extra;
}

// Endpoints with every search engine at `base` (a loopback test server).
inline std::string EnginesAt(const std::string &base) {
    std::string text = "[endpoints]\n";
    for (const char *key : {"seo.baidu", "seo.google", "seo.yahoo", "seo.sogou", "seo.soso",
                            "seo.yodao", "seo.live", "seo.yahoo.explorer"})
        text += std::string(key) + "=" + base + "\n";
    return text;
}

inline void Key(QWidget *w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        StartApp();
        WorkerThreads::Instance().ResetForTests();
        SetSettingsFileOverride(dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n"));
        SetEndpointsFileOverride(dir.Write("endpoints.ini", ClosedEndpoints()));
        SettingsRecord rec;
        rec.IsNew = 0;
        rec.AutoSeo = 0;
        rec.AutoPingAndPrompt = 0;
        rec.AutoUpdate = 0;
        rec.AutoBind = 0;
        AppSettings.Replace(rec);
    }
    void TearDown() override {
        dlg.reset();
        SetSettingsFileOverride("");
        SetEndpointsFileOverride("");
        WorkerThreads::Instance().ResetForTests();
        // A failed fetch of one test is no failure of the next test's site.
        SeoFetchMarks::Instance().Clear();
    }
    // The application object, made before the window; a fixture may make it otherwise
    // (at another scale).
    virtual void StartApp() { App(); }
    // Builds the whole window at once; `shown`: on screen and laid out.
    void Make(bool shown = false) {
        dlg = std::make_unique<CNorvexDlg>();
        dlg->messageBox = [this](const QString &text) { boxes.push_back(QStringToAnsi(text)); };
        dlg->alertBox = [this](const QString &text, std::function<void()> closed) {
            boxes.push_back(QStringToAnsi(text));
            closed();
        };
        dlg->urlOpener = [this](const QUrl &url) {
            opened.push_back(url);
            return browserStarts;
        };
        dlg->PingMonitor().SetPingRunner(
            [](const std::string &, std::stop_token) { return std::string(); });
        ASSERT_TRUE(dlg->OnInitDialog());
        if (shown) {
            dlg->show();
            dlg->ApplyLayout();
        }
    }

    TempDir dir;
    std::unique_ptr<CNorvexDlg> dlg;
    std::vector<std::string> boxes;
    // Addresses handed to the browser, and whether one starts.
    std::vector<QUrl> opened;
    bool browserStarts = true;
};

} // namespace norvex::test
