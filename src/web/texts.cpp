// SPDX-License-Identifier: MIT
#include "web/texts.h"

#include <QCoreApplication>
#include <algorithm>

namespace web {
namespace {

// Turns a browser's Accept-Language header into the page's texts in a language it asks for.
// acceptedLanguages ranks the tags, PageCatalogues::forHeader tries them in that order and falls
// back to English, and each PageTexts translates kEntries once into a JSON object for later
// lookups. The two maps in PageCatalogues are filled on demand without a lock, so calls to
// forHeader must not overlap. The references it returns last as long as the PageCatalogues itself.
struct Entry
{
    const char* key;
    const char* source;
};

// Found by lupdate through QT_TRANSLATE_NOOP, so the catalogue test holds
// the page to the same rules as the panel.
constexpr Entry kEntries[] = {
    {"title", QT_TRANSLATE_NOOP("RelayWeb", "Relay boards")},
    {"online", QT_TRANSLATE_NOOP("RelayWeb", "online")},
    {"offline", QT_TRANSLATE_NOOP("RelayWeb", "offline")},
    {"offlineSince", QT_TRANSLATE_NOOP("RelayWeb", "offline since %1")},
    {"offlineSinceBefore", QT_TRANSLATE_NOOP("RelayWeb", "offline since before %1")},
    {"connecting", QT_TRANSLATE_NOOP("RelayWeb", "Connecting…")},
    {"connected", QT_TRANSLATE_NOOP("RelayWeb", "Live")},
    {"reconnecting", QT_TRANSLATE_NOOP("RelayWeb", "Connection lost, trying again in %1 s")},
    {"noBoards",
     QT_TRANSLATE_NOOP("RelayWeb", "No board has reported under %1/ on the broker %2 yet.")},
    {"received", QT_TRANSLATE_NOOP("RelayWeb", "Received")},
    {"nothingReceived", QT_TRANSLATE_NOOP("RelayWeb", "Nothing received yet.")},
    {"relay", QT_TRANSLATE_NOOP("RelayWeb", "Relay %1")},
    {"channels", QT_TRANSLATE_NOOP("RelayWeb", "Channels of %1")},
    {"on", QT_TRANSLATE_NOOP("RelayWeb", "on")},
    {"off", QT_TRANSLATE_NOOP("RelayWeb", "off")},
    {"unknown", QT_TRANSLATE_NOOP("RelayWeb", "not known yet")},
    {"legendUnknown",
     QT_TRANSLATE_NOOP("RelayWeb", "not known yet: nothing has switched it since its bridge "
                                   "started")},
    {"allOff", QT_TRANSLATE_NOOP("RelayWeb", "All off")},
    {"allOn", QT_TRANSLATE_NOOP("RelayWeb", "All on…")},
    {"confirmAllOn", QT_TRANSLATE_NOOP("RelayWeb", "Switch all %2 relays of %1 on?")},
    {"allNotSwitched", QT_TRANSLATE_NOOP("RelayWeb", "Not all switched: %1")},
    {"retire", QT_TRANSLATE_NOOP("RelayWeb", "Retire…")},
    {"confirmRetire",
     QT_TRANSLATE_NOOP("RelayWeb", "Retire %1 for good? Its states, names and Home Assistant "
                                   "entries are cleared from the broker.")},
    {"notRetired", QT_TRANSLATE_NOOP("RelayWeb", "Not retired: %1")},
    {"notSwitched", QT_TRANSLATE_NOOP("RelayWeb", "Channel %1 not switched: %2")},
    {"status409", QT_TRANSLATE_NOOP("RelayWeb", "the board is offline")},
    {"statusOther", QT_TRANSLATE_NOOP("RelayWeb", "the server answered %1")},
    {"statusNetwork", QT_TRANSLATE_NOOP("RelayWeb", "the server cannot be reached")},
    {"brokerDown",
     QT_TRANSLATE_NOOP("RelayWeb", "The broker %1 cannot be reached; trying again at %2")},
    {"notYetSwitched",
     QT_TRANSLATE_NOOP("RelayWeb", "Channel %1 not switched yet: the board did not confirm "
                                   "within 3 s. The command stands until its bridge carries it "
                                   "out or a newer one replaces it. Should the board go offline "
                                   "first, it may be carried out when the board is back, or "
                                   "lost.")},
    {"allNotYetSwitched",
     QT_TRANSLATE_NOOP("RelayWeb", "Not all switched yet: the board did not confirm within 3 s. "
                                   "The command stands until its bridge carries it out or a newer "
                                   "one replaces it. Should the board go offline first, it may be "
                                   "carried out when the board is back, or lost.")},
    {"offIn", QT_TRANSLATE_NOOP("RelayWeb", "off in %1 s")},
    {"pulseRule", QT_TRANSLATE_NOOP("RelayWeb", "turns itself off %1 s after each ON")},
    {"interlockedWith", QT_TRANSLATE_NOOP("RelayWeb", "never on together with %1")},
    {"loginNeeded", QT_TRANSLATE_NOOP("RelayWeb", "Log in to see the relay boards.")},
    {"loginAgain", QT_TRANSLATE_NOOP("RelayWeb", "Log in again")},
};

} // namespace

PageTexts::PageTexts(const QLocale& wanted)
{
    // language_ takes what Translations reports, not what was wanted: forHeader compares it with
    // "en" to learn whether a wish found a catalogue.
    const language::Translations translations(wanted);
    language_ = translations.language();
    // insert replaces an existing value, so a key listed twice in kEntries would keep only its
    // later text.
    for (const Entry& entry : kEntries)
        texts_.insert(QLatin1String(entry.key), translations.translate("RelayWeb", entry.source));
}

QString PageTexts::languageTag() const
{
    // replace works in place, hence the copy: language_ keeps its underscore because it is also
    // the key in byLanguage_.
    return QString(language_).replace(u'_', u'-');
}

PageCatalogues::PageCatalogues()
{
    // English must be in the map before the first forHeader, whose at("en") throws when the entry
    // is absent.
    forLanguage(QStringLiteral("en"), QLocale(QLocale::English));
}

const PageTexts& PageCatalogues::forLanguage(const QString& language, const QLocale& locale)
{
    // operator[] leaves a null pointer for a new language, which is filled below. The locale
    // counts only on that first call; later calls with the same language get the texts already
    // made. They live on the heap and are not replaced, so the pointers kept in byTag_ stay valid.
    auto& texts = byLanguage_[language];
    if (!texts)
        texts = std::make_unique<PageTexts>(locale);
    return *texts;
}

const PageTexts& PageCatalogues::forHeader(const QByteArray& acceptLanguage)
{
    const PageTexts& english = *byLanguage_.at(QStringLiteral("en"));
    // The first tag that leads to texts wins, so the order from acceptedLanguages decides.
    for (const QString& tag : acceptedLanguages(acceptLanguage)) {
        // Browsers send a handful of tags: a bounded memory of them is plenty.
        if (byTag_.size() > 256)
            byTag_.clear();
        // A null entry is a memory too: a tag found to have no catalogue is not looked up again.
        // The clearing above comes before this insertion, so it cannot invalidate known, and it
        // drops only pointers, since the texts belong to byLanguage_.
        auto [known, isNew] = byTag_.try_emplace(tag, nullptr);
        if (isNew) {
            const QLocale locale(tag);
            // English is settled before any catalogue is tried: "en" from Translations also stands
            // for a wish it could not serve, and the test below could not tell the two apart.
            if (locale.language() == QLocale::English) {
                known->second = &english;
            } else if (locale.language() != QLocale::C) {
                // Made only to learn which catalogue serves this locale. forLanguage then keeps
                // one PageTexts per catalogue, so two tags that lead to the same one share it.
                const PageTexts candidate(locale);
                if (candidate.language() != u"en")
                    known->second = &forLanguage(candidate.language(), locale);
            }
        }
        // Null means this tag has no texts, and the next preference gets its turn.
        if (known->second)
            return *known->second;
    }
    return english;
}

QString PageTexts::text(const char* key) const
{
    // A key that is not in kEntries gives an empty string, not an error.
    return texts_.value(QLatin1String(key)).toString();
}

QString PageTexts::unnamedChannel(int channel) const
{
    return text("relay").arg(channel);
}

QStringList acceptedLanguages(const QByteArray& header)
{
    struct Wish
    {
        QString tag;
        double quality;
    };
    std::vector<Wish> wishes;
    for (const QByteArray& part : header.split(',')) {
        // split returns at least one field even for an empty part, so first() has something to
        // return; the empty tag is dropped below.
        const QList<QByteArray> fields = part.split(';');
        const QString tag = QString::fromLatin1(fields.first().trimmed());
        double quality = 1.0;
        // Field 0 is the tag; parameters start at 1. Without a q the quality stays 1.0, the
        // highest a browser can state.
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QByteArray field = fields[i].trimmed();
            if (field.startsWith("q=")) {
                bool ok = false;
                quality = field.mid(2).toDouble(&ok);
                // A q that is no number, as in "de;q=x", counts as 0, so the tag is dropped below.
                if (!ok)
                    quality = 0;
            }
        }
        // For example, "da, en;q=0, *;q=0.5" leaves only da.
        if (!tag.isEmpty() && tag != u"*" && quality > 0)
            wishes.push_back({tag, quality});
    }
    // Stable, so tags of equal quality keep the header's order: "de;q=0.8,fr,en;q=0.8" gives fr,
    // de, en.
    std::stable_sort(wishes.begin(), wishes.end(),
                     [](const Wish& a, const Wish& b) { return a.quality > b.quality; });
    QStringList tags;
    for (const Wish& wish : wishes)
        tags << wish.tag;
    return tags;
}

} // namespace web
