// The yardstick for bench/startup.sh: a bare Qt 6 widget window of the main window's
// size that reports its first painted frame the way the program does.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF6, 0xF6, 0xF5));
        if (!reported_) {
            reported_ = true;
            timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            std::fprintf(stderr, "first-frame-ns %lld\n",
                         static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
        }
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    BareWindow w;
    w.setFixedSize(637, 469);
    w.show();
    return app.exec();
}
