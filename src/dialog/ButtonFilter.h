// A button filter: one link of the dialog manager's chain that may
// translate a key before anything else sees it. Every press passes the
// filters in slot order through ButtonPress, every release through
// ButtonRelease; each returns the key to pass on. The base passes the key
// unchanged. The dialog manager owns the filters in its slots.
#pragma once

class ButtonFilter {
public:
    virtual ~ButtonFilter() = default;
    virtual unsigned ButtonPress(unsigned key) { return key; }
    virtual unsigned ButtonRelease(unsigned key) { return key; }
};
