// The mail pages and the support request.
//
// The mail pages edit the unit's mail settings (platform/MailSettings.h)
// and the support and sales addresses of the preferences; each stores its
// value at once when accepted (ENTER), and leaving a page any other way
// (MENU/PREV, MENU/ESC (FP), CANCEL) stores nothing. On every mail page the
// "#" key types "@" and the "&" key types ".", and trailing blanks are cut
// before a value is stored.
//
// | page                         | row 0            | stores                              | then |
// |------------------------------|------------------|-------------------------------------|-------------------------------|
// | NetworkMailServerDialog      | "SMTP HOST:"     | the SMTP host (63 characters)       | NetworkFtpEnabledDialog,
// also | |                              |                  |                                     | from the menu | |
// NetworkMailFromDialog        | "COMPANY NAME:"  | the sender name "company;location"  | NetworkMailFromLocDialog | |
// NetworkMailFromLocDialog     | "LOCATION:"      | the sender name "company;location"  | NetworkMailReplyToDialog | |
// NetworkMailReplyToDialog     | "REPLY EMAIL:"   | the reply-to address                | with a request:
// SendEmailDialog; | |                              |                  |                                     | else the
// chain closes         | | NetworkMailSupportAddrDialog | "SUPPORT EMAIL:" | Prefs::SupportEmail                 | the
// chain closes              | | NetworkMailSalesAddrDialog   | "SALES EMAIL:"   | Prefs::SalesEmail                   |
// the chain closes              |
//
// The sender name of the mail settings holds the company and the location
// joined by ";" and cut to 127 characters; it is split again at the ";"
// (under FileSystem::StrtokSem), so a company typed with a ";" comes back
// as company and location, and an empty company reads back with the
// location in its place. Mail settings that cannot be read leave the pages
// empty and the platform settings untouched.
//
// A support request (EmailInfoType, owned by the page that starts it) runs
// the chain "ENTER YOUR NAME:" (GetEmailInfoDialog), "PHONE NUMBER:"
// (GetPhoneNumberDialog), the company, location and reply pages above with
// the request, and "SEND EMAIL?" (SendEmailDialog, YES first). Inside a
// request the company and location pages also fill the request, and an
// empty reply address is refused ("  REPLY EMAIL  " / " CAN'T BE BLANK ",
// the page stays). YES sends the mail to Prefs::SupportEmail under
// "    SENDING     " with the request's enclosure attached (none when
// empty): the sender line "NAME, PHONE", the body "Company: ...",
// "Location: ...", an empty line and the whole system configuration
// report. Every step pushes the next one level above itself, so the
// ending message ("REQUEST SENT", "ERROR SENDING" / "EMAIL REQUEST" or
// " SEND CANCELLED ") closes the whole chain.
//
// Everything runs on the dialog manager's task; the send blocks it (the
// LCD blinks meanwhile), and the mail and the report are the shell's,
// reached through panel/ShellHooks.h.
#pragma once

#include <cstdint>

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"

class ScrollingTextField;

// The support request record. Every text is terminated within its width.
struct EmailInfoType {
    int32_t kind;          // 0: a support request
    char subject[64];      // set by the page that starts the request
    char enclosure[1024];  // the file to attach; empty for none
    char name[32];         // at most 31 characters, trailing blanks cut
    char phone[32];        // the same
    char company[64];      // from the company page
    char location[64];     // from the location page
};

// The base of the mail pages: one scrolling text field of 16 columns on
// row 1 under a title on row 0. Accept closes the chain.
class NetworkMailNameDialog : public FieldDialog, public NamedPage {
public:
    static constexpr int kTextSize = 128;

    NetworkMailNameDialog(const char *className, const char *title, int maxLength, int level);
    const char *ClassName() const override { return className; }
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;

    // Cuts trailing white space off the field's text.
    void TrimName();
    // The field's text ("" before the fields are made).
    const char *Text() const;

protected:
    // The field's first text (the page's text).
    char text[kTextSize] = {};

private:
    const char *className;
    const char *title;
    int maxLength;
    ScrollingTextField *field = nullptr;
};

class NetworkMailServerDialog : public NetworkMailNameDialog {
public:
    explicit NetworkMailServerDialog(int level);
    void Initialize() override;
    int Accept() override;
};

class NetworkMailFromDialog : public NetworkMailNameDialog {
public:
    NetworkMailFromDialog(EmailInfoType *request, int level);
    void Initialize() override;
    int Accept() override;
    EmailInfoType *Record() const { return request; }

private:
    char location[kTextSize] = {};
    EmailInfoType *request;
};

class NetworkMailFromLocDialog : public NetworkMailNameDialog {
public:
    NetworkMailFromLocDialog(EmailInfoType *request, int level);
    void Initialize() override;
    int Accept() override;
    EmailInfoType *Record() const { return request; }

private:
    char company[kTextSize] = {};
    EmailInfoType *request;
};

class NetworkMailReplyToDialog : public NetworkMailNameDialog {
public:
    NetworkMailReplyToDialog(EmailInfoType *request, int level);
    void Initialize() override;
    int Accept() override;
    EmailInfoType *Record() const { return request; }

private:
    EmailInfoType *request;
};

class NetworkMailSupportAddrDialog : public NetworkMailNameDialog {
public:
    explicit NetworkMailSupportAddrDialog(int level);
    void Initialize() override;
    int Accept() override;
};

class NetworkMailSalesAddrDialog : public NetworkMailNameDialog {
public:
    explicit NetworkMailSalesAddrDialog(int level);
    void Initialize() override;
    int Accept() override;
};

// ---- the support request ----------------------------------------------------

// "ENTER YOUR NAME:" or "PHONE NUMBER:" over a field of at most 31
// characters, starting empty.
class GetEmailInfoDialog : public FieldDialog, public NamedPage {
public:
    GetEmailInfoDialog(EmailInfoType *request, int level);
    const char *ClassName() const override { return className; }
    void AddFields() override;
    int Accept() override;
    EmailInfoType *Record() const { return request; }

protected:
    GetEmailInfoDialog(const char *className, const char *title, EmailInfoType *request, int level);
    // Copies the field's text into `to` (32 characters with the
    // terminator), trailing blanks cut.
    void Store(char *to) const;

    EmailInfoType *request;

private:
    const char *className;
    const char *title;
    ScrollingTextField *field = nullptr;
};

class GetPhoneNumberDialog : public GetEmailInfoDialog {
public:
    GetPhoneNumberDialog(EmailInfoType *request, int level);
    int Accept() override;
};

class SendEmailDialog : public SelectionDialog, public NamedPage {
public:
    SendEmailDialog(EmailInfoType *request, int level);
    const char *ClassName() const override { return "SendEmailDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    EmailInfoType *Record() const { return request; }

private:
    EmailInfoType *request;
};
