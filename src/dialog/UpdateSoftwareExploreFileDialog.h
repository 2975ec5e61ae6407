// The file page of the software update ("UPDATE S/W FROM:"): the user picks
// the update file on a volume; a name that carries a version
// ("MORVA_v<major>.<minor>.<patch><suffix>") is copied into the recorder's
// install folder on the boot volume together with its signature
// ("<name>.sig", when it lies beside it), and the installation page takes
// over with the version.
//
// The old install files ("MORVA*" in the install folder) are removed only
// once both copies arrived whole under temporary names; the copies then
// take their own names. A copy that fails leaves the install folder as it
// was and shows "S/W COPY FAILED" / "CANT INSTALL S/W".
#pragma once

#include "dialog/ExploreFileDialog.h"

class UpdateSoftwareExploreFileDialog : public ExploreFileDialog {
public:
    UpdateSoftwareExploreFileDialog(MorvaDirExplorer *explorer, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "UpdateSoftwareExploreFileDialog"; }

    // The install folder on the boot volume.
    static constexpr const char *kInstallFolder = "C:/boot/home/morva/install";

    // The version text of an update file's name ("6.1.2", "6.1", ...);
    // false for a name without one.
    static bool VersionText(const char *name, char *text, int size);
};
