// The leaves that do more than build one dialog: each is one function of
// the chain level that gives the page the leaf opens. Private to the
// leaves' table (MenuLeafDialogs.cpp) and its tests.
//
// | leaf                 | first                                   | refusal (line 0 / line 1, level)         |
// |----------------------|-----------------------------------------|------------------------------------------|
// | redo                 | the undo ring's next level              | "NOTHING TO REDO" / "ZERO UNDO LEVELS"   |
// |                      |                                         | or "PRESS ANY BUTTON", item level        |
// | create project       | the stored template (exists, is valid)  | "MISSING TEMPLATE" / "INVALID TEMPLATE", |
// |                      |                                         | modal at level 0, then the chooser       |
// | export, import       | the range, drive mode or destination    | none                                     |
// |                      | reset so the chain asks again           |                                          |
// | the five image and   | no background job                       | " TASK RUNNING!  " / "   TRY LATER    ", |
// | burn leaves          |                                         | level 1 (the list closes with it)        |
// | disk notes           | the audio disks mounted                 | "NO DISKS MOUNTED", item level           |
// | template delete      | a template in the folder                | " NO FILES FOUND ", item level           |
//
// Without a system volume there is no folder to read and no list to
// pass: the create-project leaf then shows "MISSING TEMPLATE" / "PRESS ANY
// BUTTON" at the item's level and opens no chooser, the two image-list
// leaves and template delete show " NO FILES FOUND ", and template export
// opens its dialog with a null list and explorer (the dialog answers it).
#pragma once

class Dialog;

namespace leafstep {

Dialog *Redo(int level);
Dialog *ModifyEdit(int level);
Dialog *CreateProject(int level);
Dialog *Export(int level);
Dialog *Import(int level);
Dialog *MakeImage(int level);
Dialog *BurnAudioCD(int level);
Dialog *FinalizeCD(int level);
Dialog *BurnDVDCD(int level);
Dialog *DeleteImageFile(int level);
Dialog *DiskNotes(int level);
Dialog *ExportTemplates(int level);
Dialog *DeleteTemplates(int level);

}  // namespace leafstep
