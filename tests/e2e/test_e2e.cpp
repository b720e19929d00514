// The real program on a virtual X server: it covers the screen with the bands and buttons at their
// layout positions, lights a button under the pointer, and ends through End on every close request.
#include "mainwindow/frmKZipLayout.h"
#include "support/modTools.h"
#include "tests/e2e/E2eHarness.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <csignal>

#ifdef KZ_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifdef KZ_HAVE_XSM
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#endif

namespace {

const QString app = QStringLiteral("KAZMO-Zip");

#ifdef KZ_HAVE_XCB
xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    xcb_atom_t a = XCB_ATOM_NONE;
    if (reply)
        a = reply->atom;
    free(reply);
    return a;
}

// What a window manager sends when the user closes a window.
bool sendDeleteWindow(const QString &display, uint32_t window) {
    xcb_connection_t *c = xcb_connect(qPrintable(display), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the request has been carried out before the connection closes.
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    const bool sent = !error;
    free(error);
    xcb_disconnect(c);
    return sent;
}
#endif

#ifdef KZ_HAVE_XSM
// A session manager of the smallest kind, for one client: it registers the client, asks it to save
// (a checkpoint, or the save before the session ends) and tells it to die. The test polls it.
class SessionManager {
public:
    QString networkIds; // for the program's SESSION_MANAGER
    int savesDone = 0;  // SaveYourselfDone messages received
    bool registered = false;
    bool closed = false; // the client closed its connection, or it broke

    bool listen() {
        IceSetIOErrorHandler([](IceConn) {}); // the default handler ends the process
        SmsSetErrorHandler([](SmsConn, Bool, int, unsigned long, int, int, SmPointer) {});
        char error[256] = {};
        if (!SmsInitialize("KAZMO-Zip tests", "1.0", newClient, this, acceptHost, sizeof error, error))
            return false;
        if (!IceListenForConnections(&count, &listeners, sizeof error, error))
            return false;
        QStringList local;
        for (int i = 0; i < count; ++i) {
            IceSetHostBasedAuthProc(listeners[i], acceptHost);
            char *id = IceGetListenConnectionString(listeners[i]);
            if (QByteArray(id).startsWith("local/"))
                local << QString::fromLatin1(id);
            free(id);
        }
        networkIds = local.join(',');
        return !networkIds.isEmpty();
    }

    // Accepts connections and reads messages that are waiting; returns at once.
    void poll() {
        std::vector<pollfd> fds;
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (ice)
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 0) <= 0)
            return;
        for (int i = 0; i < count; ++i)
            if (fds[size_t(i)].revents & POLLIN) {
                IceAcceptStatus status;
                if (IceConn c = IceAcceptConnection(listeners[i], &status))
                    ice = c;
            }
        if (ice && (fds.back().revents & (POLLIN | POLLHUP | POLLERR)) &&
            IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
            closed = true;
    }

    void saveYourself(bool shutdown) {
        SmsSaveYourself(client, SmSaveBoth, shutdown, SmInteractStyleAny, False);
    }
    void saveComplete() { SmsSaveComplete(client); }
    void die() { SmsDie(client); }

    ~SessionManager() {
        if (ice)
            IceCloseConnection(ice);
        if (listeners)
            IceFreeListenObjs(count, listeners);
    }

private:
    int count = 0;
    IceListenObj *listeners = nullptr;
    IceConn ice = nullptr;
    SmsConn client = nullptr;

    static Bool acceptHost(char *) { return True; }

    static Status newClient(SmsConn conn, SmPointer data, unsigned long *mask, SmsCallbacks *cb, char **) {
        auto *self = static_cast<SessionManager *>(data);
        self->client = conn;
        *cb = {};
        cb->register_client = {registerClient, data};
        cb->interact_request = {[](SmsConn c, SmPointer, int) { SmsInteract(c); }, data};
        cb->interact_done = {[](SmsConn, SmPointer, Bool) {}, data};
        cb->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, data};
        cb->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, data};
        cb->save_yourself_done = {
            [](SmsConn, SmPointer d, Bool) { ++static_cast<SessionManager *>(d)->savesDone; }, data};
        cb->close_connection = {[](SmsConn c, SmPointer d, int n, char **reasons) {
                                    SmFreeReasons(n, reasons);
                                    static_cast<SessionManager *>(d)->closed = true;
                                    SmsCleanUp(c);
                                },
                                data};
        cb->set_properties = {[](SmsConn, SmPointer, int n, SmProp **props) {
                                  for (int i = 0; i < n; ++i)
                                      SmFreeProperty(props[i]);
                                  free(props);
                              },
                              data};
        cb->delete_properties = {[](SmsConn, SmPointer, int n, char **names) {
                                     for (int i = 0; i < n; ++i)
                                         free(names[i]);
                                     free(names);
                                 },
                                 data};
        cb->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, data};
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
                SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        return 1;
    }

    // A new client gets its id and, as the protocol asks, a first save of its local state.
    static Status registerClient(SmsConn conn, SmPointer data, char *previousId) {
        free(previousId);
        char *id = SmsGenerateClientID(conn);
        SmsRegisterClientReply(conn, id);
        free(id);
        SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
        static_cast<SessionManager *>(data)->registered = true;
        return 1;
    }
};
#endif

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
    kze2e::Session x;

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(false); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void cleanup() { x.stop(); }

    void screenAtLayoutPositions_data() {
        QTest::addColumn<int>("S");
        QTest::addColumn<int>("H");
        QTest::newRow("640x480") << 640 << 480;
        QTest::newRow("800x600") << 800 << 600;
        QTest::newRow("1024x768") << 1024 << 768;
    }
    void screenAtLayoutPositions() {
        QFETCH(int, S);
        QFETCH(int, H);
        QVERIFY(x.startServer(QStringLiteral("%1x%2").arg(S).arg(H)));
        QVERIFY(x.startProgram(KAZMO_ZIP));
        MainLayout l = DesignLayout(15);
        LayoutPass(l, S, H);
        // A point just inside each element's top-left corner, clear of captions and pictures.
        auto inside = [](const RectD &r) { return QPoint(qRound(r.left) + 2, qRound(r.top) + 2); };
        QVERIFY(x.pixelBecomes(inside(l.Shape1) + QPoint(100, 10), QColor(0x00A5F7)));
        const QImage shot = x.screenshot();
        QCOMPARE(shot.size(), QSize(S, H));
        const QList<QPair<QPoint, QColor>> expected = {
            {inside(l.Shape4) + QPoint(20, 100), QColor(0x006BCE)},
            {inside(l.Shape2) + QPoint(0, 1), QColor(0x006BCE)},
            {inside(l.lblStatus) + QPoint(150, 2), QColor(0x006BCE)},
            {inside(l.pb[btnNew]), QColor(0x007B42)},
            {inside(l.pb[btnOpen]), QColor(0xFF8C00)},
            {inside(l.pb[btnOptions]), QColor(0xFF8C00)},
            {inside(l.pb[btnAbout]), QColor(0x007B42)},
            {inside(l.pb[btnMinimize]), QColor(0xFF8C00)},
            {inside(l.pb[btnEnd]), QColor(0x007B42)},
            {QPoint(qRound(l.lvZip.left + l.lvZip.width / 2), qRound(l.lvZip.top + l.lvZip.height / 2)),
             QColor(Qt::black)},
        };
        for (const auto &[at, colour] : expected)
            QVERIFY2(shot.pixelColor(at) == colour,
                     qPrintable(QStringLiteral("(%1,%2) is %3, expected %4")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(shot.pixelColor(at).name(), colour.name())));
        // Nothing of the status band lies below the screen.
        QVERIFY(l.Shape2.bottom() <= H);

        // The pointer lights New; over the background it returns to normal.
        const QPoint onNew = inside(l.pb[btnNew]);
        x.moveTo(onNew);
        QVERIFY(x.pixelBecomes(onNew, QColor(0x00A573)));
        x.moveTo(QPoint(20, 150));
        QVERIFY(x.pixelBecomes(onNew, QColor(0x007B42)));
    }

    // A start in a session without a runtime folder, a session bus or a sound server says nothing on
    // its standard error and, once ended, leaves no process of its own behind. A bus would be started
    // through dbus-launch, which is found in PATH; a stand-in there leaves a process running as a real
    // bus would.
    void cleanStartIsQuiet() {
        QTemporaryDir tools;
        const QString launcher = tools.filePath("dbus-launch");
        {
            QFile script(launcher);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nsetsid sleep 600 </dev/null >/dev/null 2>&1 &\nexit 1\n");
        }
        QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString mark = QUuid::createUuid().toString(QUuid::Id128);
        QProcessEnvironment env;
        env.insert("KZ_E2E_RUN", mark);
        env.insert("PATH", tools.path() + ":" + qEnvironmentVariable("PATH"));
        x.removedVariables = {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                              "QT_QPA_PLATFORM"};
        x.captureErrors = true;

        QVERIFY(x.startServer("640x480"));
        QVERIFY(x.startProgram(KAZMO_ZIP, {}, env));
        QVERIFY(x.pixelBecomes(QPoint(400, 20), QColor(0x00A5F7)));
        x.program.terminate();
        QVERIFY(x.waitForExit());
        QCOMPARE(x.program.exitCode(), 0);

        const QList<qint64> left = kze2e::processesWithVariable("KZ_E2E_RUN", mark);
        for (qint64 pid : left)
            ::kill(pid_t(pid), SIGKILL);
        QCOMPARE(left, QList<qint64>());
        QCOMPARE(x.errorOutput(), QString());
    }

    // A checkpoint of the session (a save without the end) leaves the program running; the end of the
    // session ends it through End.
    void sessionCheckpointAndEnd() {
#ifndef KZ_HAVE_XSM
        QSKIP("built without libSM");
#else
        SessionManager manager;
        QVERIFY(manager.listen());
        // Served from the event loop, since the program waits for the manager while it starts.
        QTimer serving;
        connect(&serving, &QTimer::timeout, this, [&] { manager.poll(); });
        serving.start(20);
        QProcessEnvironment env;
        env.insert("SESSION_MANAGER", manager.networkIds);
        QVERIFY(x.startServer("640x480"));
        QVERIFY(x.startProgram(KAZMO_ZIP, {}, env));
        const auto serve = [&](auto condition) {
            return kze2e::waitFor([&] { return condition() || x.program.state() == QProcess::NotRunning; }) &&
                   condition();
        };
        QVERIFY(serve([&] { return manager.registered && manager.savesDone == 1; }));

        manager.saveYourself(false);
        QVERIFY2(serve([&] { return manager.savesDone == 2; }), "the checkpoint ended the program");
        manager.saveComplete();
        QCOMPARE(x.program.state(), QProcess::Running);
        QCOMPARE(ReadSetting("lv", "Style", "", app), QString());

        manager.saveYourself(true);
        QVERIFY(serve([&] { return manager.savesDone == 3; }));
        QCOMPARE(x.program.state(), QProcess::Running);
        manager.die();
        QVERIFY(x.waitForExit());
        QCOMPARE(x.program.exitCode(), 0);
        QCOMPARE(ReadSetting("lv", "Style", "", app), QStringLiteral(" 0"));
#endif
    }

    void closeFromOutside_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Alt+F4") << "Alt+F4";
        QTest::newRow("window manager close") << "WM_DELETE_WINDOW";
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("click on End") << "End";
        QTest::newRow("click on the image beside End") << "imEnd";
    }
    void closeFromOutside() {
        QFETCH(QString, how);
#ifndef KZ_HAVE_XCB
        if (how == "WM_DELETE_WINDOW")
            QSKIP("built without xcb");
#endif
        QTemporaryDir temp;
        QFile(temp.filePath("KZipTemp_a.txt")).open(QIODevice::WriteOnly);
        QFile(temp.filePath("other.txt")).open(QIODevice::WriteOnly);
        WriteSetting("", "TempDir", temp.path(), app);
        WriteSetting("lv", "Style", " 3", app);
        WriteSetting("lv", "CH4", " 80", app);
        QVERIFY(x.startServer("640x480"));
        QVERIFY(x.startProgram(KAZMO_ZIP));
        const QString window = x.window;
        QVERIFY(x.pixelBecomes(QPoint(400, 20), QColor(0x00A5F7)));
        QVERIFY(QFile::exists(x.programDir->filePath("tmp.com")));

        if (how == "Alt+F4") {
            x.moveTo(QPoint(300, 250));
            kze2e::run("xdotool", {"windowfocus", "--sync", window}, x.display);
            x.key("alt+F4");
        } else if (how == "SIGTERM") {
            x.program.terminate();
        } else if (how == "WM_DELETE_WINDOW") {
#ifdef KZ_HAVE_XCB
            QVERIFY(sendDeleteWindow(x.display, window.toUInt()));
#endif
        } else {
            const int y = 427; // End's row at 640 x 480
            x.clickAt(QPoint(how == "End" ? 60 : 20, y));
        }
        QVERIFY(x.waitForExit());
        QCOMPARE(x.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(x.program.exitCode(), 0);
        for (int i = 1; i <= 5; ++i)
            QVERIFY(ReadSetting("lv", QStringLiteral("CH%1").arg(i), "", app).startsWith(' '));
        QCOMPARE(ReadSetting("lv", "CH4", "", app), QStringLiteral(" 80"));
        QCOMPARE(ReadSetting("lv", "Style", "", app), QStringLiteral(" 3"));
        QCOMPARE(ReadSetting("lv", "Sort", "", app), QStringLiteral(" 0"));
        // Not a copy this run made, so it stays whatever its name.
        QVERIFY(QFile::exists(temp.filePath("KZipTemp_a.txt")));
        QVERIFY(QFile::exists(temp.filePath("other.txt")));
        QVERIFY(!QFile::exists(x.programDir->filePath("tmp.com")));
    }
};

KZ_TEST_MAIN(EndToEndTest)
#include "test_e2e.moc"
