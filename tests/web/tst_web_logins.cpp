// SPDX-License-Identifier: MIT
#include "web/failure_limiter.h"
#include "web/login_checks.h"
#include "web/switch_log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;
using web::FailureLimiter;
using web::LoginChecks;
using web::LoginResult;
using Outcome = web::LoginResult::Outcome;

namespace {

// Builds the value of an HTTP Basic Authorization header: "alice" and "right" become "alice:right"
// and then "Basic YWxpY2U6cmlnaHQ=". The name must hold no colon, because the reader splits at the
// first one; the password may.
QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

// A user table with alice as its one user. The iteration count sets how long a check of her
// password keeps a worker busy, so tests that need a slow check pass a large one. The fixed salt
// makes the table the same on each run.
web::Users usersWith(const QByteArray& alicePassword, int iterations = 1000)
{
    web::StoredPassword stored;
    stored.iterations = iterations;
    stored.salt = QByteArrayLiteral("salt of sixteen!");
    // The hash must come from the very salt and count stored beside it, or the right password
    // would not match.
    stored.hash = web::passwordHash(alicePassword, stored.salt, iterations);
    web::Users users;
    users.set(QStringLiteral("alice"), stored);
    return users;
}

// Two addresses from the range reserved for documentation. They share a network but count apart,
// as IPv4 failures are kept per whole address. The text of the first appears in the expected log
// lines.
const QHostAddress kGuesser(QStringLiteral("192.0.2.7"));
const QHostAddress kNeighbour(QStringLiteral("192.0.2.8"));

// What the gate tells: the results that came later, the threads they came
// on, the log lines.
class GateWatch
{
  public:
    // The callback keeps a bare pointer to this watch, so the watch must outlive the gate. The
    // tests declare the watch first, which destroys it last.
    LoginChecks::Log log()
    {
        return [this](const QString& line) {
            const QMutexLocker lock(&mutex_);
            lines_.append(line);
        };
    }
    // Like log(), the callback points back to this watch. It may run on a worker, and it stores
    // the result and its thread under one lock, so the same index in both lists belongs to the
    // same call.
    LoginChecks::Done done()
    {
        return [this](const LoginResult& result) {
            const QMutexLocker lock(&mutex_);
            results_.push_back(result);
            threads_.push_back(QThread::currentThread());
        };
    }
    // Returns a copy made under the lock, so a test can index it while workers still add results.
    // Two calls are two snapshots and may differ.
    std::vector<LoginResult> results()
    {
        const QMutexLocker lock(&mutex_);
        return results_;
    }
    std::vector<QThread*> threads()
    {
        const QMutexLocker lock(&mutex_);
        return threads_;
    }
    QStringList lines()
    {
        const QMutexLocker lock(&mutex_);
        return lines_;
    }

  private:
    // Guards the three lists below, which workers fill while the test thread reads them.
    QMutex mutex_;
    std::vector<LoginResult> results_;
    std::vector<QThread*> threads_;
    QStringList lines_;
};

// Checks one login to its end, whether at once or on a worker.
LoginResult settle(LoginChecks& gate, GateWatch& watch, const QByteArray& authorization,
                   const QHostAddress& from)
{
    // Counted before the check starts: a fast worker may report before check() even returns, and a
    // later count would miss that result and wait in vain.
    const std::size_t before = watch.results().size();
    // An answer that needs no worker comes back as the return value; an empty optional means it
    // will come through done().
    if (const auto now = gate.check(authorization, from, watch.done()))
        return *now;
    // Waits up to ten seconds while events go on being handled. No test here expects Busy, so a
    // timeout shows up as a failed comparison instead of a hang.
    if (!QTest::qWaitFor([&] { return watch.results().size() > before; }, 10'000))
        return LoginResult{Outcome::Busy, QStringLiteral("never settled"), {}};
    // The last result belongs to this login as long as no other check is pending on the same
    // watch. Tests that overlap checks must not use this helper.
    return watch.results().back();
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TstWebLogins : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void failuresCountPerAddressOrPrefix_data();
    void failuresCountPerAddressOrPrefix();
    void pauseDoublesAfterTheFreeFailures_data();
    void pauseDoublesAfterTheFreeFailures();
    void quietAddressIsForgotten();
    void addressesAreBounded();
    void noLoginIsRefusedAtOnce_data();
    void noLoginIsRefusedAtOnce();
    void loginIsCheckedOnAWorkerThenKnownAtOnce();
    void wrongLoginIsRefusedAndLogged();
    void guesserIsSlowedButAKnownLoginPasses();
    void oneAddressChecksFewAtOnce();
    void changedUsersAreCheckedAgain();
    void failedLoginLineQuotesWhatWasTried_data();
    void failedLoginLineQuotesWhatWasTried();
    void switchLineSaysWhoWhatAndTheAnswer_data();
    void switchLineSaysWhoWhatAndTheAnswer();
};

void TstWebLogins::failuresCountPerAddressOrPrefix_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::newRow("IPv4 as it is") << "192.0.2.7"
                                   << "192.0.2.7";
    // The same client must not get a second count by arriving through an IPv6 socket, so the
    // mapped form gives the plain IPv4 key.
    QTest::newRow("IPv4 mapped into IPv6") << "::ffff:192.0.2.7"
                                           << "192.0.2.7";
    // One host can usually choose freely among the addresses of its /64. The key keeps the first
    // four groups and drops the rest, so changing the lower half does not start a new count.
    QTest::newRow("IPv6 by its /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                                     << "2001:db8:1:2::/64";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::/64";
}

void TstWebLogins::failuresCountPerAddressOrPrefix()
{
    QFETCH(QString, address);
    QFETCH(QString, key);
    QCOMPARE(web::failureKey(QHostAddress(address)), key);
}

// Past five free failures the pause is 2^(failures - 6) seconds: 1 for the sixth, 16 for the
// tenth, 256 for the fourteenth. The fifteenth would give 512 and is held at 300. The row with
// 1000 failures shows that the doubling does not overflow on the way to that ceiling.
void TstWebLogins::pauseDoublesAfterTheFreeFailures_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("pause");
    QTest::newRow("the fifth is free") << 5 << 0;
    QTest::newRow("the sixth waits a second") << 6 << 1;
    QTest::newRow("the seventh two") << 7 << 2;
    QTest::newRow("the tenth sixteen") << 10 << 16;
    QTest::newRow("the fourteenth 256") << 14 << 256;
    QTest::newRow("the fifteenth the longest") << 15 << 300;
    QTest::newRow("the thousandth no longer") << 1000 << 300;
}

void TstWebLogins::pauseDoublesAfterTheFreeFailures()
{
    QFETCH(int, failures);
    QFETCH(int, pause);
    FailureLimiter limiter;
    // The limiter is told the time, so the test moves an invented clock and does not sleep.
    const auto start = FailureLimiter::Clock::time_point{} + 1h;
    std::chrono::seconds last{0};
    for (int i = 0; i < failures; ++i)
        last = limiter.failed(QStringLiteral("a"), start);
    QCOMPARE(last.count(), pause);
    // Asking for the pause gives what the last failure returned, and asking does not count as a
    // failure.
    QCOMPARE(limiter.pause(QStringLiteral("a"), start).count(), pause);
    QCOMPARE(limiter.pause(QStringLiteral("b"), start).count(), 0);
    // The end is exclusive: at exactly start plus the pause, the address may try again.
    QCOMPARE(limiter.pause(QStringLiteral("a"), start + std::chrono::seconds(pause)).count(), 0);
}

void TstWebLogins::quietAddressIsForgotten()
{
    FailureLimiter limiter;
    const auto start = FailureLimiter::Clock::time_point{} + 1h;
    // Eight failures make a pause of 4 seconds. Had they been remembered, the ninth would return 8
    // seconds instead of 0.
    for (int i = 0; i < 8; ++i)
        limiter.failed(QStringLiteral("a"), start);
    // Fifteen quiet minutes later the next failure is the first again.
    QCOMPARE(limiter.failed(QStringLiteral("a"), start + 15min).count(), 0);
    QCOMPARE(limiter.pause(QStringLiteral("a"), start + 15min).count(), 0);
}

void TstWebLogins::addressesAreBounded()
{
    FailureLimiter::Rules rules;
    rules.maxAddresses = 3;
    FailureLimiter limiter(rules);
    auto now = FailureLimiter::Clock::time_point{} + 1h;
    // The failures are one second apart, so the whole run takes 100 seconds, far less than the
    // quiet time after which an address is forgotten. The size can stay at three only if entries
    // are dropped while still recent.
    for (int i = 0; i < 100; ++i)
        limiter.failed(QString::number(i), now += 1s);
    QCOMPARE(limiter.size(), std::size_t(3));
}

void TstWebLogins::noLoginIsRefusedAtOnce_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<bool>("logged");
    // Browsers commonly send their first request without credentials and wait to be asked, so a
    // missing header is refused without a log line.
    QTest::newRow("no header") << QByteArray() << false;
    QTest::newRow("another scheme") << QByteArray("Bearer abc") << true;
    QTest::newRow("not base64") << QByteArray("Basic !!!") << true;
    // This decodes properly, but to a text without the colon that parts name from password.
    QTest::newRow("no colon") << QByteArray("Basic ") + QByteArray("alice").toBase64() << true;
}

void TstWebLogins::noLoginIsRefusedAtOnce()
{
    QFETCH(QByteArray, authorization);
    QFETCH(bool, logged);
    GateWatch watch;
    // A count that would take minutes: none of these may hash.
    LoginChecks gate(usersWith("right", 1'000'000), watch.log());
    const auto result = gate.check(authorization, kGuesser, watch.done());
    // QVERIFY leaves the test function when it fails, so the empty optional is not dereferenced
    // below.
    QVERIFY(result);
    QCOMPARE(result->outcome, Outcome::Refused);
    QCOMPARE(watch.lines().size(), logged ? 1 : 0);
}

void TstWebLogins::loginIsCheckedOnAWorkerThenKnownAtOnce()
{
    GateWatch watch;
    LoginChecks gate(usersWith("right"), watch.log());
    QVERIFY(!gate.check(basic("alice", "right"), kGuesser, watch.done()));
    QTRY_COMPARE(watch.results().size(), std::size_t(1));
    QCOMPARE(watch.results()[0], (LoginResult{Outcome::LoggedIn, QStringLiteral("alice"), {}}));
    // done() runs on the worker itself. A caller with state tied to its own thread has to pass the
    // result over.
    QVERIFY(watch.threads()[0] != QThread::currentThread());
    // Known now: at once, from any address.
    QVERIFY(gate.check(basic("alice", "right"), kNeighbour, watch.done()) ==
            (LoginResult{Outcome::LoggedIn, QStringLiteral("alice"), {}}));
    QVERIFY(watch.lines().isEmpty());
}

void TstWebLogins::wrongLoginIsRefusedAndLogged()
{
    GateWatch watch;
    LoginChecks gate(usersWith("right"), watch.log());
    QCOMPARE(settle(gate, watch, basic("alice", "wrong"), kGuesser).outcome, Outcome::Refused);
    QCOMPARE(settle(gate, watch, basic("mallory", "right"), kGuesser).outcome, Outcome::Refused);
    // The lines are read as soon as settle() returns, so the gate must log before it calls done().
    // An unknown name is refused and logged in the same form as a wrong password.
    QCOMPARE(watch.lines(),
             (QStringList{QStringLiteral("failed login from 192.0.2.7 as \"alice\""),
                          QStringLiteral("failed login from 192.0.2.7 as \"mallory\"")}));
}

void TstWebLogins::guesserIsSlowedButAKnownLoginPasses()
{
    GateWatch watch;
    LoginChecks::Limits limits;
    // Two free failures make the third one start the pause. Sixty seconds is long enough not to
    // run out during the test.
    limits.failures.freeFailures = 2;
    limits.failures.firstPause = 60s;
    LoginChecks gate(usersWith("right"), watch.log(), limits);
    // This login has to pass before the failures begin, since the end of the test relies on its
    // being known.
    QCOMPARE(settle(gate, watch, basic("alice", "right"), kGuesser).outcome, Outcome::LoggedIn);
    // The passwords "0", "1" and "2" differ, so each is a check of its own. The third starts the
    // pause but is itself still answered Refused; the pause meets the next attempt.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settle(gate, watch, basic("alice", QByteArray::number(i)), kGuesser).outcome,
                 Outcome::Refused);
    QVERIFY2(watch.lines().last().startsWith(
                 QStringLiteral("logins from 192.0.2.7 wait 60 s after failing too often")),
             qPrintable(watch.lines().join(u'\n')));

    // Slowed at once, without a check, even with the right password not yet known...
    const auto slowed = gate.check(basic("alice", "another"), kGuesser, watch.done());
    QVERIFY(slowed);
    QCOMPARE(slowed->outcome, Outcome::Slowed);
    // The answer is in whole seconds and a little of the pause has already passed, so 60 means the
    // rest is rounded up.
    QCOMPARE(slowed->retryAfter, 60s);
    // ...while the login that passed before still does, and a neighbour is checked.
    QVERIFY(gate.check(basic("alice", "right"), kGuesser, watch.done()) ==
            (LoginResult{Outcome::LoggedIn, QStringLiteral("alice"), {}}));
    QCOMPARE(settle(gate, watch, basic("alice", "nope"), kNeighbour).outcome, Outcome::Refused);
}

void TstWebLogins::oneAddressChecksFewAtOnce()
{
    GateWatch watch;
    LoginChecks::Limits limits;
    // With one worker the second check queues behind the first, yet it counts towards the two this
    // address may have open.
    limits.checksPerAddress = 2;
    limits.workers = 1;
    // Slow enough that the first checks are still under way.
    LoginChecks gate(usersWith("right", 1'000'000), watch.log(), limits);
    QVERIFY(!gate.check(basic("alice", "1"), kGuesser, watch.done()));
    QVERIFY(!gate.check(basic("alice", "2"), kGuesser, watch.done()));
    // The same header again waits for its check instead of starting one.
    QVERIFY(!gate.check(basic("alice", "2"), kGuesser, watch.done()));
    // A third different password would be a third open check for the address, so it is answered at
    // once instead of being queued.
    const auto third = gate.check(basic("alice", "3"), kGuesser, watch.done());
    QVERIFY(third);
    QCOMPARE(third->outcome, Outcome::Slowed);
    QVERIFY(!gate.check(basic("alice", "right"), kNeighbour, watch.done()));
    // Four calls were left to settle: "1", "2" twice and the neighbour's. Their three slow hashes
    // run one after another on the single worker, hence the long timeout.
    QTRY_COMPARE_WITH_TIMEOUT(watch.results().size(), std::size_t(4), 60'000);
    // The two calls with password "2" shared one check, so they leave one line between them; "1"
    // leaves the other.
    QCOMPARE(watch.lines().filter(QStringLiteral("failed login")).size(), 2);
}

void TstWebLogins::changedUsersAreCheckedAgain()
{
    GateWatch watch;
    LoginChecks gate(usersWith("old"), watch.log());
    QCOMPARE(settle(gate, watch, basic("alice", "old"), kGuesser).outcome, Outcome::LoggedIn);
    // An answer at once proves that the login is remembered, which is what setUsers() must undo.
    QVERIFY(gate.check(basic("alice", "old"), kGuesser, watch.done()));
    gate.setUsers(usersWith("new"));
    QCOMPARE(settle(gate, watch, basic("alice", "old"), kGuesser).outcome, Outcome::Refused);
    QCOMPARE(settle(gate, watch, basic("alice", "new"), kGuesser).outcome, Outcome::LoggedIn);
    // An empty table must also drop the login that passed a moment ago.
    gate.setUsers(web::Users{});
    QCOMPARE(settle(gate, watch, basic("alice", "new"), kGuesser).outcome, Outcome::Refused);
}

void TstWebLogins::failedLoginLineQuotesWhatWasTried_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("a name") << "alice@home"
                            << R"(failed login from 192.0.2.7 as "alice@home")";
    QTest::newRow("nothing") << ""
                             << R"(failed login from 192.0.2.7 as "")";
    // The quote and the spaces become \x22 and \x20, so a name cannot close its own quotes and add
    // a second "from". Letters, digits and dots stay as they are.
    QTest::newRow("a forged address cannot pass as the real one")
        << R"(x" from 10.0.0.1)"
        << R"(failed login from 192.0.2.7 as "x\x22\x20from\x2010.0.0.1")";
    // Escaping the line end keeps one attempt on one log line.
    QTest::newRow("a line end") << "a\nb"
                                << R"(failed login from 192.0.2.7 as "a\x0ab")";
    // The escapes work on UTF-8 bytes, so one letter may take several of them.
    QTest::newRow("not ASCII") << QString::fromUtf8("\xc3\xb6")
                               << R"(failed login from 192.0.2.7 as "\xc3\xb6")";
    // Of 80 letters the first 64 are kept, and three dots mark the cut, which bounds the length of
    // the line.
    QTest::newRow("long") << QString(80, u'a')
                          << "failed login from 192.0.2.7 as \"" + QString(64, u'a') + "...\"";
}

void TstWebLogins::failedLoginLineQuotesWhatWasTried()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QCOMPARE(web::failedLoginLine(name, QStringLiteral("192.0.2.7")), line);
}

void TstWebLogins::switchLineSaysWhoWhatAndTheAnswer_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("a user's switch")
        << "alice" << 5 << true << 200
        << "switch by alice from 192.0.2.7: b1 channel 5 ON, answered 200";
    // Without logins the user is empty and the line says "loopback" in its place. A switch that
    // got no success answer is logged as well, with its status.
    QTest::newRow("on loopback without logins")
        << "" << 16 << false << 504
        << "switch by loopback from 192.0.2.7: b1 channel 16 OFF, answered 504";
    // Channel 0 stands for all channels of the board.
    QTest::newRow("all sixteen")
        << "bob" << 0 << false << 200
        << "switch by bob from 192.0.2.7: b1 all channels OFF, answered 200";
}

void TstWebLogins::switchLineSaysWhoWhatAndTheAnswer()
{
    QFETCH(QString, user);
    QFETCH(int, channel);
    QFETCH(bool, on);
    QFETCH(int, status);
    QFETCH(QString, line);
    // The payload and the last field both say on or off and must agree, so both come from the same
    // column.
    const web::Publish publish{QStringLiteral("relays/b1/set"), on ? "ON" : "OFF",
                               QStringLiteral("b1"), channel, on};
    QCOMPARE(web::switchLogLine(user, QStringLiteral("192.0.2.7"), publish, status), line);
}

// Starts a QCoreApplication without a display, which the waiting macros need for their event loop.
QTEST_GUILESS_MAIN(TstWebLogins)
#include "tst_web_logins.moc"
