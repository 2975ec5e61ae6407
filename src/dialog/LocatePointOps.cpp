/*
 * Holds the look-ups, texts, refusals and notices that the locate-point pages share. No state is
 * kept here: the functions work on the song, page or buffer they are given, and a message or
 * notice is dropped when the global it needs is null.
 */
#include "dialog/LocatePointOps.h"

#include <cstdio>
#include <cstring>

#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"

namespace locatepoints {

LocatePoint *UserPointAt(const Song &song, SampleNumber at)
{
    // The list is sorted by position: the points on that sample stand
    // together around the one the search finds, before and after it.
    const int found = song.NearestIndex(at);
    auto on = [&](int i) {
        const LocatePoint *p = song.Index2Point(i);
        return p && p->SongOffset().Sample() == at.Sample();
    };
    if (found < 0 || !on(found))
        return nullptr;
    // If places 3, 4 and 5 share the sample and the search found 4, this backs up to 3 and the
    // loop below tries all three in order. A null point ends either walk.
    int first = found;
    while (on(first - 1))
        --first;
    for (int i = first; on(i); ++i) {
        LocatePoint *p = song.Index2Point(i);
        if (Song::IsNameablePoint(p->ID(), p->Type()))
            return p;
    }
    return nullptr;
}

void FormatPrompt(char *buffer, int id, int type, const char *word)
{
    // The reserved name is tested first and so wins over the type. Number 0 can leave the buffer
    // untouched, so the caller has to fill it beforehand.
    if (Song::IsReservedName(id, type))
        std::snprintf(buffer, kResultSize, "%s %s", Song::ReservedName(id), word);
    else if (type == -1)
        std::snprintf(buffer, kResultSize, "IN %02d %s", Song::MultiMarkInID(id), word);
    else if (type == -2)
        std::snprintf(buffer, kResultSize, "OUT %02d %s", Song::MultiMarkOutID(id), word);
    else if (id != 0)
        std::snprintf(buffer, kResultSize, "%03d %s", id, word);
}

namespace {

void TimedMessage(const Dialog &page, const char *line0, const char *format, int number)
{
    char text[kResultSize];
    std::snprintf(text, sizeof text, format, number);
    auto *message = new MessageTimeoutDialog(line0, text, page.Level() + 1, kMessageTicks);
    // With no manager to take the message, it is freed here.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(message);
    else
        delete message;
}

}  // namespace

void NoPointsLeft(const Dialog &page, int number)
{
    TimedMessage(page, " NO POINTS LEFT ", "LOC:%03d OVERFLOW", number);
}

void Duplicate(const Dialog &page, int id) { TimedMessage(page, "", "LOC:%03d DUPLICATE", id); }

void NameText(const char *field, char *out)
{
    // The copy is cut to fit, then shortened from the end: "AB  " becomes "AB", and a field of
    // blanks becomes an empty name.
    std::snprintf(out, kResultSize, "%s", field ? field : "");
    for (size_t n = std::strlen(out); n > 0 && out[n - 1] == ' '; --n)
        out[n - 1] = 0;
}

void PointsChanged()
{
    if (theGrafix)
        theGrafix->ChangePoints();
}

void RefreshLinkedPoints(const Song &song)
{
    RovazUriz *link = theRovazUriz;
    if (!link)
        return;
    (void)link->ClearLocates();
    // Sent after the clear, so deleted points do not linger. Negative numbers and types wrap to
    // large unsigned values.
    for (int i = 0; i < song.NumPoints(); ++i)
        if (const LocatePoint *p = song.Index2Point(i))
            (void)link->SetParameterSampleNumber(kPointParameter, p->SongOffset(), (unsigned long)(long)p->ID(),
                                                 (unsigned long)(long)p->Type(), p->Name());
}

}  // namespace locatepoints
