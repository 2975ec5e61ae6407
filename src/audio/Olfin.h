// The interface chip driver as the audio interface meets it: made by
// Create, brought up by Initialize with the ADA flag, taken down by
// Shutdown. Without a card the chip has nothing to program; the object
// keeps what it was asked so the bring-up order can be followed.
#pragma once

class Olfin {
public:
    virtual ~Olfin();
    Olfin(const Olfin &) = delete;
    Olfin &operator=(const Olfin &) = delete;

    // Makes the object (theOlfin) and returns it.
    static Olfin *Create();
    // The chip's initialisation; 0 on success (nothing to do without a
    // card or sync card).
    virtual int Initialize(int adaFlag);
    virtual int Shutdown();

    // The ADA flag of the last Initialize, -1 before the first.
    int AdaFlag() const { return adaFlag; }
    bool IsShutdown() const { return shutdown; }

protected:
    Olfin();

private:
    int adaFlag = -1;
    bool shutdown = false;
};

// The interface chip driver; null until made.
extern Olfin *theOlfin;
