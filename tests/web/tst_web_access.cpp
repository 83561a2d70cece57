// SPDX-License-Identifier: MIT
#include "support/mqtt_listener.h"
#include "support/test_certificates.h"
#include "web/users.h"
#include "web_fixture.h"

#include <QFile>
#include <QTest>
#include <sys/stat.h>

namespace {

// Runs relay-web as a process of its own and judges it by its exit status, its log and its HTTP
// answers. initTestCase() prepares what the tests share: the broker, the board b1, the
// certificates and a users file with alice in it. Tests that need a server start a fresh one,
// mostly through startWeb(), so that logs and earlier failed logins do not carry over from one
// test to the next. Tests that change users do so in files of their own in dir_.
constexpr int kWaitMs = BridgeProcess::kWaitMs;

using Headers = QList<std::pair<QByteArray, QByteArray>>;

Headers login(const QByteArray& user, const QByteArray& password)
{
    return {{"Authorization", basicLogin(user, password)}};
}

// One user with the hash of password, at the given cost.
web::Users usersWith(const QString& name, const QByteArray& password, int iterations)
{
    web::StoredPassword stored;
    stored.iterations = iterations;
    stored.salt = QByteArrayLiteral("salt of sixteen!");
    // Computed from the very salt and iteration count stored beside it: a check has to repeat the
    // same computation, so the three belong together.
    stored.hash = web::passwordHash(password, stored.salt, iterations);
    web::Users users;
    users.set(name, stored);
    return users;
}

} // namespace

// Who may use relay-web, what it refuses to start with, and what it tells
// of who did what: relay-web on a private mosquitto with one simulated board.
class TstWebAccess : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test runs this before the other slots, and runs none of the tests when it fails.
    void initTestCase();

    // Fills the table of the slot with the same name without _data, which then runs once for each
    // row.
    void setupMistakeEndsWithStatusOne_data();
    void setupMistakeEndsWithStatusOne();
    void keyOthersReadIsWarnedAbout();
    void addedPasswordMustBeUtf8();
    void noLoginIsAnsweredWhileAWrongOneIsChecked();
    void guesserIsSlowedAndLoggedWhileAKnownUserGoesOn();
    void usersFileIsFollowedWhileRunning();
    void everySwitchIsLogged();
    void cancelledLoginShowsAPageInTheBrowsersLanguage_data();
    void cancelledLoginShowsAPageInTheBrowsersLanguage();

  private:
    // relay-web on the broker with more arguments, once it serves.
    std::unique_ptr<WebProcess> startWeb(const QStringList& more);
    // A copy of file with mode, under a name of its own.
    QString copyWithMode(const QString& file, const QString& name, mode_t mode);

    // Members are destroyed in reverse order, so the board goes before the broker it was started
    // on.
    MosquittoBroker broker_;
    BridgedBoard b1_;
    TestCertificates certificates_;
    QNetworkAccessManager network_;
    QTemporaryDir dir_;
    // Holds alice alone; no test adds or removes a user here after initTestCase().
    QString usersFile_;
};

void TstWebAccess::initTestCase()
{
    QVERIFY2(broker_.start(), qPrintable(broker_.errorString()));
    // Needs the broker running, so it comes after it.
    QVERIFY2(b1_.start(broker_, QStringLiteral("b1")), qPrintable(b1_.board.errorString()));
    // web and other come from the same authority for the same address, so each is valid alone and
    // only mixing their files makes a mistake.
    QVERIFY2(certificates_.makeAuthority(QStringLiteral("ca")) &&
                 certificates_.makeServer(QStringLiteral("web"), QStringLiteral("ca"),
                                          QStringLiteral("IP:127.0.0.1")) &&
                 certificates_.makeServer(QStringLiteral("other"), QStringLiteral("ca"),
                                          QStringLiteral("IP:127.0.0.1")),
             qPrintable(certificates_.errorString()));
    usersFile_ = dir_.filePath(QStringLiteral("users"));
    QCOMPARE(addWebUser(usersFile_, QStringLiteral("alice"), "wonder land"), 0);
}

// Returns the process even when it did not come up, with its log as a warning; the caller has to
// check that url() is not empty before using it.
std::unique_ptr<WebProcess> TstWebAccess::startWeb(const QStringList& more)
{
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; url()
    // tells which it was.
    auto web = std::make_unique<WebProcess>(QStringList{QStringLiteral("--broker"), broker_.url(),
                                                        QStringLiteral("--listen"),
                                                        QStringLiteral("127.0.0.1:0")} +
                                            more);
    if (!web->waitForServing())
        qWarning("relay-web did not start: %s", qPrintable(web->process().log()));
    return web;
}

QString TstWebAccess::copyWithMode(const QString& file, const QString& name, mode_t mode)
{
    const QString copy = dir_.filePath(name);
    // QFile::copy does not overwrite, so an earlier copy of this name has to go first.
    QFile::remove(copy);
    // chmod sets the mode exactly, whatever the umask. If either step fails the path returned is
    // empty.
    if (!QFile::copy(file, copy) || ::chmod(QFile::encodeName(copy).constData(), mode) != 0)
        return QString();
    return copy;
}

// Each row holds the arguments added to an otherwise good command line and the reason the log must
// give. The files made here lie in dir_, so they are still there when the rows run.
void TstWebAccess::setupMistakeEndsWithStatusOne_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QString certificate = certificates_.certificate(QStringLiteral("web"));
    const QString key = certificates_.key(QStringLiteral("web"));
    const QString otherKey = certificates_.key(QStringLiteral("other"));
    QTest::newRow("a key of another certificate")
        << QStringList{"--tls-cert", certificate, "--tls-key", otherKey}
        << QStringLiteral("relay-web: the key %1 does not belong to the certificate %2")
               .arg(otherKey, certificate);

    const QString encrypted = dir_.filePath(QStringLiteral("encrypted.key"));
    QProcess openssl;
    // Writes a copy of web's key under a passphrase that relay-web is not given.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-aes256"),
                   QStringLiteral("-passout"), QStringLiteral("pass:secret"),
                   QStringLiteral("-out"), encrypted});
    QVERIFY(openssl.waitForFinished(kWaitMs) && openssl.exitCode() == 0);
    QTest::newRow("an encrypted key")
        << QStringList{"--tls-cert", certificate, "--tls-key", encrypted}
        << QStringLiteral("relay-web: the key %1 is encrypted").arg(encrypted);

    // The last 6 of 0666 lets everyone write, which the reason names.
    const QString openKey = copyWithMode(key, QStringLiteral("open.key"), 0666);
    QTest::newRow("a key anyone can change")
        << QStringList{"--tls-cert", certificate, "--tls-key", openKey}
        << QStringLiteral("relay-web: %1 can be changed by anyone on this machine").arg(openKey);

    // In 0620 the 2 lets the group write and the 0 gives others nothing, so the reason must name
    // the group and not anyone.
    const QString openUsers = copyWithMode(usersFile_, QStringLiteral("open-users"), 0620);
    QTest::newRow("users the group can change")
        << QStringList{"--users", openUsers}
        << QStringLiteral("relay-web: %1 can be changed by its group").arg(openUsers);

    const QString costly = dir_.filePath(QStringLiteral("costly-users"));
    QFile costlyFile(costly);
    QVERIFY(costlyFile.open(QIODevice::WriteOnly));
    // Hashing with one iteration takes no time; then the count in the text is changed from :1: to
    // :2147483647:. The hash no longer fits that count, which does not matter, as the file is to
    // be refused for the count alone.
    costlyFile.write(
        usersWith(QStringLiteral("bob"), "x", 1).toText().replace(":1:", ":2147483647:"));
    costlyFile.close();
    // Owner only, so that the file is not refused for its mode instead.
    QVERIFY(QFile::setPermissions(costly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QTest::newRow("users costing hours a login")
        << QStringList{"--users", costly}
        << QStringLiteral("relay-web: the users file %1: line 1 asks for 2147483647 iterations")
               .arg(costly);
}

void TstWebAccess::setupMistakeEndsWithStatusOne()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    WebProcess web(QStringList{QStringLiteral("--broker"), broker_.url(),
                               QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                   arguments);
    // The program has to end by itself with status 1.
    QCOMPARE(web.process().finish(), 1);
    QVERIFY2(web.process().log().contains(reason), qPrintable(web.process().log()));
    // The refusal must come before any serving, not after a short while of it.
    QVERIFY2(!web.process().log().contains(QStringLiteral("serving")),
             qPrintable(web.process().log()));
}

void TstWebAccess::keyOthersReadIsWarnedAbout()
{
    // Mode 0644 lets others read but not write: this is only warned about, while the 0666 key of
    // the setup test stops the start.
    const QString readable = copyWithMode(certificates_.key(QStringLiteral("web")),
                                          QStringLiteral("readable.key"), 0644);
    auto web =
        startWeb({QStringLiteral("--tls-cert"), certificates_.certificate(QStringLiteral("web")),
                  QStringLiteral("--tls-key"), readable});
    QVERIFY(!web->url().isEmpty());
    // startsWith asks for the warning ahead of any other line, and arg() puts the path in both
    // places marked %1.
    QVERIFY2(web->process().log().startsWith(
                 QStringLiteral("relay-web: warning: %1 can be read by anyone on this machine "
                                "(mode 0644); make it yours alone with chmod 600 %1")
                     .arg(readable)),
             qPrintable(web->process().log()));
}

void TstWebAccess::addedPasswordMustBeUtf8()
{
    const QString users = dir_.filePath(QStringLiteral("bytes-users"));
    QString log;
    // The bytes FF and FE occur nowhere in UTF-8 text.
    QCOMPARE(addWebUser(users, QStringLiteral("alice"), "\xff\xfe", &log), 1);
    QCOMPARE(log, QStringLiteral("relay-web: the password is not UTF-8 text; nothing changed\n"));
    // The refused call must not leave even an empty users file behind.
    QVERIFY(!QFile::exists(users));
    // C3 BC and C3 9F are valid two-byte characters, so text beyond ASCII is accepted. The space
    // after \x9f also ends the escape, which a hexadecimal digit would prolong.
    QCOMPARE(addWebUser(users, QStringLiteral("alice"), "gr\xc3\xbc\xc3\x9f dich", &log), 0);
}

void TstWebAccess::noLoginIsAnsweredWhileAWrongOneIsChecked()
{
    // bob's login costs the most a users file may ask: a long check.
    const QString users = dir_.filePath(QStringLiteral("costly-login-users"));
    web::Users both =
        usersWith(QStringLiteral("bob"), "bob the builder", web::kMaxPasswordIterations);
    // The result is true as a condition only on failure, hence the negation.
    QVERIFY(!web::writeUsersFile(users, both));
    // alice is added by the program itself, so she does not get bob's high cost.
    QCOMPARE(addWebUser(users, QStringLiteral("alice"), "wonder land"), 0);
    auto web = startWeb({QStringLiteral("--users"), users});
    QVERIFY(!web->url().isEmpty());
    const QString boards = web->url() + QStringLiteral("api/boards/b1");
    // Makes alice's login a known one before bob's check begins.
    QCOMPARE(httpRequest(network_, "GET", boards, {}, login("alice", "wonder land")).status, 200);

    // A wrong password for bob, then a request without a login and one of
    // alice's that is known: neither waits for bob's check.
    QStringList order;
    // Sends without waiting. Each reply adds its name and status when it finishes, so order shows
    // the sequence of the answers, not of the requests. The name is captured by value, as send()
    // has returned by then.
    const auto send = [&](const QString& name, const Headers& headers) {
        QNetworkRequest request{QUrl(boards)};
        for (const auto& [header, value] : headers)
            request.setRawHeader(header, value);
        QNetworkReply* reply = network_.get(request);
        connect(reply, &QNetworkReply::finished, this, [&order, name, reply] {
            order.append(name + u' ' +
                         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString());
            reply->deleteLater();
        });
    };
    // bob goes first, so that his check is ahead of the other two requests.
    send(QStringLiteral("bob"), login("bob", "wrong"));
    send(QStringLiteral("nobody"), {});
    send(QStringLiteral("alice"), login("alice", "wonder land"));
    // Long enough for bob's costly check, which has to end as well.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 60'000);
    // Only bob's place is fixed; the other two may be answered in either order.
    QCOMPARE(order.last(), QStringLiteral("bob 401"));
    QVERIFY2(order.contains(QStringLiteral("nobody 401")) &&
                 order.contains(QStringLiteral("alice 200")),
             qPrintable(order.join(QStringLiteral(", "))));
}

void TstWebAccess::guesserIsSlowedAndLoggedWhileAKnownUserGoesOn()
{
    auto web = startWeb({QStringLiteral("--users"), usersFile_});
    QVERIFY(!web->url().isEmpty());
    const QString boards = web->url() + QStringLiteral("api/boards/b1");
    QCOMPARE(httpRequest(network_, "GET", boards, {}, login("alice", "wonder land")).status, 200);

    // The first few wrong passwords are only refused; then the address waits.
    QList<int> statuses;
    HttpAnswer slowed;
    // Stops at the first 429 and gives up after 30 tries. The number in each guess makes every
    // password a different one.
    for (int i = 0; i < 30 && slowed.status != 429; ++i) {
        slowed = httpRequest(network_, "GET", boards, {},
                             login("mallory", "guess " + QByteArray::number(i)));
        statuses.append(slowed.status);
    }
    // At least six tries must be refused plainly before the slowing starts. With fewer, mid()
    // gives a shorter list and the comparison fails.
    QCOMPARE(statuses.mid(0, 6), (QList<int>{401, 401, 401, 401, 401, 401}));
    QCOMPARE(slowed.status, 429);
    // A missing header, or one that is not a number, turns into 0 and fails here too.
    QVERIFY2(slowed.header("Retry-After").toInt() >= 1, slowed.header("Retry-After").constData());
    // Each failure is logged in the form fail2ban's filter in docs/web.md matches.
    QTRY_COMPARE(
        web->process()
            .log()
            .split(u'\n')
            .filter(QStringLiteral("relay-web: failed login from 127.0.0.1 as \"mallory\""))
            .size(),
        statuses.count(401));
    // alice, known already, is served from the same address meanwhile.
    QCOMPARE(httpRequest(network_, "GET", boards, {}, login("alice", "wonder land")).status, 200);
}

void TstWebAccess::usersFileIsFollowedWhileRunning()
{
    const QString users = dir_.filePath(QStringLiteral("followed-users"));
    QCOMPARE(addWebUser(users, QStringLiteral("alice"), "wonder land"), 0);
    auto web = startWeb({QStringLiteral("--users"), users});
    QVERIFY(!web->url().isEmpty());
    const QString boards = web->url() + QStringLiteral("api/boards/b1");
    const auto status = [&](const QByteArray& user, const QByteArray& password) {
        return httpRequest(network_, "GET", boards, {}, login(user, password)).status;
    };
    // Counts over the whole log since the start, so the number expected grows by one with each
    // change: 1, 2, 3.
    const auto changes = [&] {
        return web->process().log().count(QStringLiteral("the users file %1 changed").arg(users));
    };
    QCOMPARE(status("alice", "wonder land"), 200);

    QCOMPARE(addWebUser(users, QStringLiteral("bob"), "bob the builder"), 0);
    // The running server notices the file in its own time; a request sent before this line is
    // logged could still meet the old users.
    QTRY_COMPARE_WITH_TIMEOUT(changes(), 1, kWaitMs);
    QCOMPARE(status("bob", "bob the builder"), 200);

    QCOMPARE(addWebUser(users, QStringLiteral("alice"), "new land"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(changes(), 2, kWaitMs);
    // This login was answered with 200 above, so one that relay-web already knows must also stop
    // working once the password changes.
    QCOMPARE(status("alice", "wonder land"), 401);
    QCOMPARE(status("alice", "new land"), 200);

    // A second run of the program edits the file beside the serving one, and ends by itself.
    WebProcess removing(
        {QStringLiteral("--users"), users, QStringLiteral("--remove-user"), QStringLiteral("bob")});
    QCOMPARE(removing.process().finish(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(changes(), 3, kWaitMs);
    QCOMPARE(status("bob", "bob the builder"), 401);
    // Taking bob out must leave alice and her new password as they were.
    QCOMPARE(status("alice", "new land"), 200);
}

void TstWebAccess::everySwitchIsLogged()
{
    auto web = startWeb({QStringLiteral("--users"), usersFile_});
    QVERIFY(!web->url().isEmpty());
    // The macro repeats the request until it gets 200, so it may be sent more than once; switching
    // a channel ON again changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(httpRequest(network_, "PUT",
                                          web->url() + QStringLiteral("api/boards/b1/relays/3"),
                                          "ON", login("alice", "wonder land"))
                                  .status,
                              200, kWaitMs);
    QVERIFY2(web->process().waitForLog(
                 QStringLiteral("relay-web: switch by alice from 127.0.0.1: b1 channel 3 ON, "
                                "answered 200")),
             qPrintable(web->process().log()));

    // Without logins (loopback), and a board that never confirms.
    MqttListener listener(broker_.port());
    QVERIFY(listener.start(QStringLiteral("relays/#")));
    // Retained, so the broker also hands it to the relay-web started below. That one then takes b7
    // for online, though no board is there to confirm a switch.
    QVERIFY(listener.publish(QStringLiteral("relays/b7/availability"), "online", true));
    // Started without a users file, so the requests carry no login and the log names loopback in
    // place of a user.
    auto open = startWeb({});
    QVERIFY(!open->url().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(
        httpRequest(network_, "PUT", open->url() + QStringLiteral("api/boards/b1/relays"), "OFF")
            .status,
        200, kWaitMs);
    // Repeated until the answer is 504, the status for a board that did not confirm in time.
    QTRY_COMPARE_WITH_TIMEOUT(
        httpRequest(network_, "PUT", open->url() + QStringLiteral("api/boards/b7/relays/16"), "ON")
            .status,
        504, kWaitMs);
    // Taken after both answers, as one copy for the two checks.
    const QString log = open->process().log();
    QVERIFY2(
        log.contains(QStringLiteral(
            "relay-web: switch by loopback from 127.0.0.1: b1 all channels OFF, answered 200")),
        qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(
                 "relay-web: switch by loopback from 127.0.0.1: b7 channel 16 ON, answered 504")),
             qPrintable(log));
    // An empty retained message makes the broker drop the one it kept, so b7 does not turn up in
    // later tests.
    QVERIFY(listener.publish(QStringLiteral("relays/b7/availability"), QByteArray(), true));
}

void TstWebAccess::cancelledLoginShowsAPageInTheBrowsersLanguage_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("says");
    const QByteArray browser = "text/html,application/xhtml+xml,*/*;q=0.8";
    QTest::newRow("a browser in English")
        << browser << QByteArray("en-GB,en;q=0.9") << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("Log in to see the relay boards.");
    QTest::newRow("a browser in Chinese")
        << browser << QByteArray("zh-CN,zh;q=0.9") << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("请登录后查看继电器板。");
    // The language asked for is Chinese, yet the JSON text expected is English: only the page is
    // translated.
    QTest::newRow("a script") << QByteArray("*/*") << QByteArray("zh-CN")
                              << QByteArray("application/json; charset=utf-8")
                              << QStringLiteral("log in to reach the relays");
}

void TstWebAccess::cancelledLoginShowsAPageInTheBrowsersLanguage()
{
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, type);
    QFETCH(QString, says);
    auto web = startWeb({QStringLiteral("--users"), usersFile_});
    QVERIFY(!web->url().isEmpty());
    // No login at all, and a wrong one: both refusals are what a browser
    // shows once its user cancels the login dialog.
    for (const Headers& tried :
         {Headers{}, Headers{{"Authorization", basicLogin("alice", "wrong password")}}}) {
        // A copy, as the headers of the list are const and the two of this row are added to them.
        Headers headers = tried;
        headers.append({"Accept", accept});
        headers.append({"Accept-Language", language});
        const HttpAnswer answer = httpRequest(network_, "GET", web->url(), {}, headers);
        QCOMPARE(answer.status, 401);
        // Without this header a browser would not show its login dialog.
        QVERIFY(answer.header("WWW-Authenticate").startsWith("Basic "));
        QCOMPARE(answer.header("Content-Type"), type);
        // Decoded as UTF-8 first, since the Chinese text is compared as characters.
        QVERIFY2(QString::fromUtf8(answer.body).contains(says), answer.body.constData());
    }
}

// Gives the tests an event loop, which the requests and processes need, without a display.
QTEST_GUILESS_MAIN(TstWebAccess)
#include "tst_web_access.moc"
