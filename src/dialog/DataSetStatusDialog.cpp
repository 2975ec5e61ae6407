#include "dialog/DataSetStatusDialog.h"

DataSetStatusDialog::DataSetStatusDialog(Archiver *archiver, int level)
    : DialogShell("DataSetStatusDialog", Pointer(archiver, "archiver") + ", " + Ints({level}), level),
      archiver(archiver)
{}

ProjectStatusDialog::ProjectStatusDialog(Archiver *archiver, int level)
    : DialogShell("ProjectStatusDialog", Pointer(archiver, "archiver") + ", " + Ints({level}), level),
      archiver(archiver)
{}
