#include "audio/Olfin.h"

Olfin *theOlfin = nullptr;

Olfin::Olfin() { theOlfin = this; }

Olfin::~Olfin()
{
    if (theOlfin == this)
        theOlfin = nullptr;
}

Olfin *Olfin::Create()
{
    if (!theOlfin)
        new Olfin();
    return theOlfin;
}

int Olfin::Initialize(int ada)
{
    adaFlag = ada;
    shutdown = false;
    return 0;
}

int Olfin::Shutdown()
{
    shutdown = true;
    return 0;
}
