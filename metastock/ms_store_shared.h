// The shared-access files of an open folder: reading them into the MsFolder and writing
// them back, the user slots and the lock records. Every function here expects the caller
// to hold the folder lock; a failure's status names the file and the action.
#pragma once

#include <string>

#include "metastock/ms_store.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_usr.h"

namespace metastock {

// The path of one of the folder's files, found without regard to case.
std::string FolderFile(MsFolder* folder, const char* name);

// Opens ~MSFL.SEC, ~MSFL.INX and ~MSFL.LCK: created anew (kCreate) or existing
// (kReadWrite). On failure the status names the file and nothing stays open.
MsStatus OpenSharedFiles(MsFolder* folder, MsOpenMode mode);
void CloseSharedFiles(MsFolder* folder);
// Whether the open ~MSFL files are still the ones in the folder: the last user may have
// removed them while an opener without a slot held them.
bool SharedFilesInPlace(MsFolder* folder);

// ~MSFL.SEC into the table: entries keep their place and their bar count; new ones are
// appended; entries the file no longer has are marked deleted. Takes the file's version,
// serial and counts.
MsStatus LoadSecurityTable(MsFolder* folder);
MsStatus StoreSecurityTable(MsFolder* folder);
// One entry's record in place, and back.
MsStatus StoreSecurityRecord(MsFolder* folder, const MsSecurity& security);
MsStatus RefreshSecurity(MsFolder* folder, MsSecurity* security);
MsStatus StoreIndex(MsFolder* folder);

// The lock records into the entries (as many as both have), and back.
MsStatus LoadLocks(MsFolder* folder);
MsStatus StoreLocks(MsFolder* folder);
// Holder bits of free slots go; then an entry whose flag bits and holder bits do not
// add up loses both. True when something changed.
bool ClearStaleLocks(MsFolder* folder);
// This opener holds no lock at all: its holder bit goes from every entry.
bool DropOwnHolds(MsFolder* folder);

// ~MSFL.USR.
MsStatus LoadUsers(MsFolder* folder, UserFile* file);
MsStatus StoreUsers(MsFolder* folder);
// Takes the slots of a freshly read ~MSFL.USR. The first slot with this opener's texts
// whose holder is no longer running becomes the own slot, later ones like it are freed;
// a slot whose holder still runs belongs to another program with the same texts.
void ClaimUsers(MsFolder* folder, const UserFile& file);
// A free slot for this opener when it has none and fewer than 8 users hold the folder.
void TakeSlot(MsFolder* folder);
// Frees the own slot, if this opener still holds it.
void GiveUpSlot(MsFolder* folder);
// Marks the own slot as held by a running program (see MsFileSystem::HoldMarker).
void MarkOwnSlotAlive(MsFolder* folder);

}  // namespace metastock
