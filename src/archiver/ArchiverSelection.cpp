// The slice of the archiver that answers the export chain's questions about
// its selection and its device: which projects are selected and whether a
// device is there to write to.
#include "archiver/Archiver.h"
#include "file/FileSystem.h"
#include "model/Project.h"

namespace {

constexpr int kFirstProject = 1;
constexpr int kLastProject = ProjectArray::kEntries - 1;

bool IsProjectNumber(int project) { return project >= kFirstProject && project <= kLastProject; }

}  // namespace

void Archiver::UnselectProject(int project)
{
    ProjectArray *projects = dataSet->Projects();
    if (project == 0) {
        projects->ResetSelected();
        return;
    }
    if (IsProjectNumber(project))
        projects->GetProject(project)->SelectedFlag(0);
}

bool Archiver::IsSelected(int project) const
{
    return IsProjectNumber(project) && dataSet->Projects()->GetProject(project)->SelectedFlag() != 0;
}

int Archiver::SelectedProjectCount() const { return dataSet->Projects()->SelectedCount(); }

bool Archiver::NoDevice() const
{
    const int id = Device();
    if (id < 0)
        return true;
    FileSystem *fs = theFileSystem;
    return !fs || !fs->Volume(id);
}

int Archiver::SelectedProjectsLastAudioTrack() const
{
    int last = 0;
    for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
        if (entry->Selected() && entry->LastAudioTrack() > last)
            last = entry->LastAudioTrack();
    return last;
}

const char *Archiver::ProjectName(int project) const
{
    for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
        if (entry->ProjectNum() == project)
            return entry->ProjectName();
    return nullptr;
}
