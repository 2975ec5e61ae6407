// The menu page, as little as the root dialog needs until the menu tree is
// built: a list that has a title, and a page that shows the title on LCD
// line 0 and otherwise behaves as a two-line page (its cancel keys close
// it, "MENU/PREV" goes back, the transport keys work).
#pragma once

#include <string>

#include "dialog/MessageDialog.h"

class MenuList {
public:
    explicit MenuList(const char *title) : title(title ? title : "") {}
    virtual ~MenuList() = default;
    const char *Title() const { return title.c_str(); }

private:
    std::string title;
};

class MenuDialog : public TwoLineDialog {
public:
    // The list is the caller's and must outlive the page.
    MenuDialog(MenuList *list, int level, unsigned cancelKey, unsigned cancelKey2);
    void Initialize() override;
    void Refresh() override;
    MenuList *List() const { return list; }

private:
    MenuList *list;
};
