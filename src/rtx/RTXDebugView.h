// The main screen's on-screen debug view as the runtime's text debug device
// sees it. The main screen derives its real view from this class and attaches
// it with RTXTextDebug::SetDebugView; the base shows nothing.
#pragma once

class FileVolume;

class RTXDebugView {
public:
    virtual ~RTXDebugView() = default;
    // Whether the view shows output at the moment.
    virtual bool IsActive() { return false; }
    virtual void ClearLines(int) {}
    virtual void ShowChar(char) {}
    virtual void ShowString(const char *) {}
    // Writes the view's lines to a file on a volume; a status (0 for success).
    virtual int SaveDebugLines(FileVolume *, const char *) { return 0; }
};
