// One ZU-2424 project found on a volume for import: its name, id text and
// edit-list format, and whether the user chose it.
#pragma once

#include <string>

#include "util/CDList.h"

class CZU2424ProjectData : public CDListNode {
public:
    CZU2424ProjectData(const char *name, const char *id, const char *edlFormat)
        : projectName(name ? name : ""), projectID(id ? id : ""), edlFormat(edlFormat ? edlFormat : "")
    {}

    const char *ProjectName() const { return projectName.c_str(); }
    const char *ProjectID() const { return projectID.c_str(); }
    const char *EdlFormat() const { return edlFormat.c_str(); }
    void Select() { selected = 1; }
    unsigned char Selected() const { return selected; }

private:
    std::string projectName;
    std::string projectID;
    std::string edlFormat;
    unsigned char selected = 0;
};
