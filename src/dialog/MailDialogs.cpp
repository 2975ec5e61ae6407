/*
 * Each page loads its present value into the shared text buffer in Initialize, before calling the
 * base Initialize, because AddFields hands that buffer to the scrolling field as its first text.
 * Accept then trims the field, stores the value and either pushes the next page one level higher
 * or closes. The support request travels along the chain as one EmailInfoType pointer; when it is
 * null, the company, location and reply pages only edit the mail settings. Values held in the
 * settings are not passed between pages: each page reads them again, so it sees what the page
 * before it stored.
 */
#include "dialog/MailDialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NetworkDialogs.h"
#include "dialog/TextField.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/ShellHooks.h"
#include "platform/MailSettings.h"
#include "platform/Status.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

namespace {

// The keys the mail pages type differently: "#" and "&" as the at sign and
// the full stop, which an address needs and the panel has no key for.
constexpr unsigned kHashKey = 145, kAmpersandKey = 146;
constexpr unsigned kAtKey = 469, kPeriodKey = 456;

// Copies at most size - 1 characters and terminates.
void CopyText(char *to, size_t size, const char *from) { std::snprintf(to, size, "%s", from ? from : ""); }

// A text of the request as far as its terminator, never past its width.
template <size_t N>
std::string Bounded(const char (&text)[N])
{
    return std::string(text, ::strnlen(text, N));
}

::Prefs *CurrentPrefs()
{
    // The result is null without a controller. Callers then show an empty text and store nothing.
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// Needed after each change made through a Prefs setter; the mail settings have their own store
// calls and do not pass through here.
void MarkPrefsDirty()
{
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyPrefs);
}

// The company and the location of the sender name ("company;location"):
// both empty when the settings cannot be read.
void ReadSenderName(char *company, char *location)
{
    // Both buffers must hold kTextSize characters, the size the copies below assume. They are
    // emptied first so that every early way out leaves valid texts.
    company[0] = location[0] = '\0';
    mail_pop_account account{};
    if (get_pop_account(&account, 0) != B_OK)
        return;
    // strtok writes terminators into the text it splits, so it gets a scratch copy.
    char copy[kMailTextSize];
    CopyText(copy, sizeof copy, account.real_name);
    // strtok keeps its place in hidden shared state, so the semaphore has to be held from the
    // first call to the last one.
    RTXSemaphoreBlock tokens(FileSystem::StrtokSem());
    // "ACME;PARIS" gives ACME and PARIS. A third part, as in "A;B;C", is dropped, and without any
    // ";" the location stays empty.
    if (const char *first = std::strtok(copy, ";")) {
        CopyText(company, NetworkMailNameDialog::kTextSize, first);
        if (const char *second = std::strtok(nullptr, ";"))
            CopyText(location, NetworkMailNameDialog::kTextSize, second);
    }
}

// Stores "company;location" (cut to the sender name's size) as the sender
// name; nothing when the settings cannot be read.
void WriteSenderName(const char *company, const char *location)
{
    // The account is read before it is changed because the whole record is written back: its other
    // fields must keep their values.
    mail_pop_account account{};
    if (get_pop_account(&account, 0) != B_OK)
        return;
    // The company comes first, so an overlong pair loses the end of the location: 100 characters,
    // the ";" and 50 more leave room for only 26 of the location in 127.
    std::snprintf(account.real_name, sizeof account.real_name, "%s;%s", company, location);
    // A failed store is only logged; the calling page still moves on.
    if (set_pop_account(&account, 0, true) != B_OK)
        RTXDebug::Printf("Mail settings: sender name not saved\n");
}

}  // namespace

// ---- the base -------------------------------------------------------------------

NetworkMailNameDialog::NetworkMailNameDialog(const char *className, const char *title, int maxLength, int level)
    : FieldDialog(level, 0, 0), className(className), title(title), maxLength(maxLength)
{}

// The key is exchanged before the field dialog sees it, so "#" arrives there as 469 instead of
// 145. Other keys pass through unchanged.
int NetworkMailNameDialog::ButtonPress(unsigned key)
{
    if (key == kHashKey)
        key = kAtKey;
    else if (key == kAmpersandKey)
        key = kPeriodKey;
    return FieldDialog::ButtonPress(key);
}

// Names Dialog's Accept directly. The pages that end a chain call this after storing their value.
int NetworkMailNameDialog::Accept() { return Dialog::Accept(); }

// The field starts from text as it stands now, so a page must have filled it by this time.
// maxLength may exceed the 16 visible columns; the field scrolls.
void NetworkMailNameDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    field = new ScrollingTextField(1, 0, 1, 16, maxLength, text, 0, 0, 1);
    AddField(field);
}

const char *NetworkMailNameDialog::Text() const { return field ? field->Text() : ""; }

// Run first in each mail page's Accept, because Text() reads the field itself and would otherwise
// return the trailing blanks too.
void NetworkMailNameDialog::TrimName()
{
    if (!field)
        return;
    char trimmed[kTextSize] = {};
    CopyText(trimmed, sizeof trimmed, field->Text());
    size_t n = std::strlen(trimmed);
    // The cast matters: isspace is undefined for negative char values. A text of three blanks
    // takes n from 3 to 0 and ends up empty.
    while (n > 0 && std::isspace(static_cast<unsigned char>(trimmed[n - 1])))
        trimmed[--n] = 0;
    // The field is rewritten only when something was cut.
    if (std::strcmp(trimmed, field->Text()) != 0)
        field->Text(trimmed, 0);
}

// ---- the SMTP host ----------------------------------------------------------------

NetworkMailServerDialog::NetworkMailServerDialog(int level)
    : NetworkMailNameDialog("NetworkMailServerDialog", "SMTP HOST:", 63, level)
{}

void NetworkMailServerDialog::Initialize()
{
    // Zeroed because the result of the read is ignored: the page shows an empty host unless the
    // call fills one in.
    std::memset(text, 0, sizeof text);
    (void)get_smtp_host(text);
    NetworkMailNameDialog::Initialize();
}

int NetworkMailServerDialog::Accept()
{
    TrimName();
    // Room for the 63 characters the field allows and the terminator.
    char host[64] = {};
    CopyText(host, sizeof host, Text());
    if (set_smtp_host(host, true) != B_OK)
        RTXDebug::Printf("Mail settings: SMTP host not saved\n");
    return netpage::Push(new NetworkFtpEnabledDialog(Level() + 1));
}

// ---- company and location ---------------------------------------------------------------

NetworkMailFromDialog::NetworkMailFromDialog(EmailInfoType *request, int level)
    : NetworkMailNameDialog("NetworkMailFromDialog", "COMPANY NAME:", kTextSize - 1, level), request(request)
{}

void NetworkMailFromDialog::Initialize()
{
    // The location is kept although this page does not show it, since Accept must write both
    // halves of the sender name back together.
    ReadSenderName(text, location);
    NetworkMailNameDialog::Initialize();
}

int NetworkMailFromDialog::Accept()
{
    TrimName();
    // Changing only the company of "ACME;PARIS" to "APEX" stores "APEX;PARIS".
    WriteSenderName(Text(), location);
    // The request's copy is shorter than the field: it takes at most 63 characters, while up to
    // 127 can be typed.
    if (request)
        CopyText(request->company, sizeof request->company, Text());
    return netpage::Push(new NetworkMailFromLocDialog(request, Level() + 1));
}

NetworkMailFromLocDialog::NetworkMailFromLocDialog(EmailInfoType *request, int level)
    : NetworkMailNameDialog("NetworkMailFromLocDialog", "LOCATION:", kTextSize - 1, level), request(request)
{}

void NetworkMailFromLocDialog::Initialize()
{
    // The mirror of the company page: here the location is edited and the company, as the settings
    // hold it now, is kept for writing back.
    ReadSenderName(company, text);
    NetworkMailNameDialog::Initialize();
}

int NetworkMailFromLocDialog::Accept()
{
    TrimName();
    // The location typed here replaces the one the company page wrote back unchanged.
    WriteSenderName(company, Text());
    if (request)
        CopyText(request->location, sizeof request->location, Text());
    return netpage::Push(new NetworkMailReplyToDialog(request, Level() + 1));
}

// ---- the reply address ------------------------------------------------------------------

NetworkMailReplyToDialog::NetworkMailReplyToDialog(EmailInfoType *request, int level)
    : NetworkMailNameDialog("NetworkMailReplyToDialog", "REPLY EMAIL:", kTextSize - 1, level), request(request)
{}

void NetworkMailReplyToDialog::Initialize()
{
    std::memset(text, 0, sizeof text);
    mail_pop_account account{};
    // When the account cannot be read the page opens empty, and Accept tries the read again before
    // it stores.
    if (get_pop_account(&account, 0) == B_OK)
        CopyText(text, sizeof text, account.reply_to);
    NetworkMailNameDialog::Initialize();
}

int NetworkMailReplyToDialog::Accept()
{
    TrimName();
    // The check comes before any store, so a refused address leaves the settings as they were.
    // Outside a request an empty address is allowed and stored.
    if (request && !Text()[0]) {
        RTXDebug::Printf("ReplyTo: Email address can't be blank\n");
        return Message("  REPLY EMAIL  ", " CAN'T BE BLANK ", 0);
    }
    mail_pop_account account{};
    // As with the sender name, the whole account is read, one field changed, and the record
    // written back.
    if (get_pop_account(&account, 0) == B_OK) {
        CopyText(account.reply_to, sizeof account.reply_to, Text());
        if (set_pop_account(&account, 0, true) != B_OK)
            RTXDebug::Printf("Mail settings: reply address not saved\n");
    }
    if (request)
        return netpage::Push(new SendEmailDialog(request, Level() + 1));
    return NetworkMailNameDialog::Accept();
}

// ---- the support and sales addresses ----------------------------------------------------------

NetworkMailSupportAddrDialog::NetworkMailSupportAddrDialog(int level)
    : NetworkMailNameDialog("NetworkMailSupportAddrDialog", "SUPPORT EMAIL:", kTextSize - 1, level)
{}

void NetworkMailSupportAddrDialog::Initialize()
{
    const ::Prefs *p = CurrentPrefs();
    // The address is copied into the page, so editing does not touch the preferences until Accept.
    CopyText(text, sizeof text, p ? p->SupportEmail() : "");
    NetworkMailNameDialog::Initialize();
}

int NetworkMailSupportAddrDialog::Accept()
{
    TrimName();
    // Without preferences the typed address is dropped and the page closes just the same.
    if (::Prefs *p = CurrentPrefs()) {
        p->SupportEmail(Text());
        MarkPrefsDirty();
    }
    return NetworkMailNameDialog::Accept();
}

NetworkMailSalesAddrDialog::NetworkMailSalesAddrDialog(int level)
    : NetworkMailNameDialog("NetworkMailSalesAddrDialog", "SALES EMAIL:", kTextSize - 1, level)
{}

void NetworkMailSalesAddrDialog::Initialize()
{
    const ::Prefs *p = CurrentPrefs();
    CopyText(text, sizeof text, p ? p->SalesEmail() : "");
    NetworkMailNameDialog::Initialize();
}

int NetworkMailSalesAddrDialog::Accept()
{
    TrimName();
    // The new address is set first and the preferences are marked as changed after it.
    if (::Prefs *p = CurrentPrefs()) {
        p->SalesEmail(Text());
        MarkPrefsDirty();
    }
    return NetworkMailNameDialog::Accept();
}

// ---- the support request --------------------------------------------------------------------

GetEmailInfoDialog::GetEmailInfoDialog(EmailInfoType *request, int level)
    : GetEmailInfoDialog("GetEmailInfoDialog", "ENTER YOUR NAME:", request, level)
{}

// Shared with the phone page, which differs in its title and in the record field its Accept fills.
GetEmailInfoDialog::GetEmailInfoDialog(const char *className, const char *title, EmailInfoType *request, int level)
    : FieldDialog(level, 0, 0), request(request), className(className), title(title)
{}

void GetEmailInfoDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    // The limit of 31 characters matches the 32 byte name and phone fields of the request.
    field = new ScrollingTextField(1, 0, 1, 16, 31, "", 0, 0, 1);
    AddField(field);
}

// The array behind the pointer must hold 32 characters, because the size is fixed here and cannot
// be checked. Blanks are cut from the stored copy, leaving the field on the page as typed.
void GetEmailInfoDialog::Store(char *to) const
{
    CopyText(to, 32, field ? field->Text() : "");
    FileSystem::StripTrailingBlanks(to, int(std::strlen(to)));
}

// An empty name is accepted, and a null request is simply handed on.
int GetEmailInfoDialog::Accept()
{
    if (request)
        Store(request->name);
    return netpage::Push(new GetPhoneNumberDialog(request, Level() + 1));
}

GetPhoneNumberDialog::GetPhoneNumberDialog(EmailInfoType *request, int level)
    : GetEmailInfoDialog("GetPhoneNumberDialog", "PHONE NUMBER:", request, level)
{}

// The base Accept is not called: it would store the number as the name and push this page again.
int GetPhoneNumberDialog::Accept()
{
    if (request)
        Store(request->phone);
    return netpage::Push(new NetworkMailFromDialog(request, Level() + 1));
}

SendEmailDialog::SendEmailDialog(EmailInfoType *request, int level) : SelectionDialog(level, 0, 0), request(request) {}

const char *SendEmailDialog::FormatString() { return "SEND EMAIL?\n    &NO    &YES"; }

// Choices count from 0 in the order of the format string, so NO is 0 and YES is 1.
int SendEmailDialog::InitialValue() { return 1; }

int SendEmailDialog::Accept()
{
    // A missing request ends like a NO, since there would be nothing to send.
    if (Choice() != 1 || !request)
        return Message(" SEND CANCELLED ", nullptr, 1);

    const ::Prefs *p = CurrentPrefs();
    char to[128] = {};
    CopyText(to, sizeof to, p ? p->SupportEmail() : "");
    // A name "ANN" and a phone "555" give "ANN, 555".
    std::string sender = Bounded(request->name) + ", " + Bounded(request->phone);
    // The whole report goes with the request, however long it is.
    std::string report;
    shellhook::SystemConfigText(&report);
    std::string body =
        "Company: " + Bounded(request->company) + "\n" + "Location: " + Bounded(request->location) + "\n\n" + report;
    // Held in local strings because SendEmail is given pointers into them, which must stay valid
    // until it returns.
    std::string subject = Bounded(request->subject), enclosure = Bounded(request->enclosure);

    int result;
    {
        // The inner scope ends the blinking before the result message is put up.
        BlinkOpBlock blink(this, "    SENDING     ");
        // An empty enclosure is passed as null, meaning no attachment.
        result = shellhook::SendEmail(to, subject.data(), sender.data(), body.data(),
                                      enclosure.empty() ? nullptr : enclosure.data());
    }
    if (result != 0)
        return Message("ERROR SENDING", "EMAIL REQUEST", 1);
    return Message("REQUEST SENT", nullptr, 1);
}
