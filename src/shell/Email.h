// Support e-mail. Messages go only to the SMTP server of the unit's mail
// settings (platform/MailSettings.h) or, when they name none, to the one of
// the unit setting "smtp_host" (either "host", "host:port", or a full
// "smtp://" or "smtps://" address); STARTTLS is used wherever the server offers it. With
// "smtp_user" set, the password is read from the file named by
// "smtp_password_file" (readable by its owner only) and is sent only over
// an encrypted connection. "smtp_sender" is the envelope sender when the
// given sender is not an address; "smtp_ca_file" names the certificate
// authority of a server with a private certificate.
#pragma once

// Sends one message with an optional attachment (a file path, or null).
// 0 when sent; else B_NO_INIT (no server configured), B_BAD_VALUE (a header
// field holds a line end), B_ENTRY_NOT_FOUND (attachment missing),
// B_TIMED_OUT (server not reachable) or B_ERROR (the server refused it).
int MORVA_SendEmail(char *to, char *subject, char *from, char *body, char *attachment);
