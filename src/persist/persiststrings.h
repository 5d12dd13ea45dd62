// The messages of the persistence framework, group "mypersistents".
//
// Texts with "%s" or "%d" are filled in with FormatMessage; the texts named
// S... are those of the stream, list and class-registry layer underneath.
#pragma once

#include "messages.h"

namespace korvalis::persist {

// All of these share the group "mypersistents", and each second argument repeats its variable's
// name.
inline const ResourceString CInvalidFileSignature{"mypersistents", "CInvalidFileSignature",
                                                  "Invalid file signature"};
// There is no placeholder; the leading " : " and the trailing space are part of the text.
inline const ResourceString CUnknownArchiveVersion{"mypersistents", "CUnknownArchiveVersion",
                                                   " : unknown archive version "};
inline const ResourceString CBrokenObjectListArchive{"mypersistents", "CBrokenObjectListArchive",
                                                     "Broken ObjectList archive"};
// Carries no index, unlike SListIndexError.
inline const ResourceString CListIndexError{"mypersistents", "CListIndexError",
                                            "Invalid list index"};
inline const ResourceString CReadTypeError{"mypersistents", "CReadTypeError",
                                           "%s, read type error"};
inline const ResourceString CNotPersistentClass{"mypersistents", "CNotPersistentClass",
                                                "%s is not a persistent object class"};
inline const ResourceString CNotPersistentObject{
    "mypersistents", "CNotPersistentObject", "%s is not a persistent object and cannot be saved"};
inline const ResourceString CListContainsItself{
    "mypersistents", "CListContainsItself", "An object list that contains itself cannot be saved"};
inline const ResourceString CListsNestedTooDeeply{"mypersistents", "CListsNestedTooDeeply",
                                                  "Object lists nested too deeply"};

inline const ResourceString SReadError{"mypersistents", "SReadError", "Stream read error"};
inline const ResourceString SWriteError{"mypersistents", "SWriteError", "Stream write error"};
// TFileStream and TReplacingFileStream pass the file name as given, then strerror's text, giving
// for example: Cannot create file "a.dat". Permission denied
inline const ResourceString SFCreateError{"mypersistents", "SFCreateError",
                                          "Cannot create file \"%s\". %s"};
// Takes the same two arguments and is raised as EFOpenError by the read-only open.
inline const ResourceString SFOpenError{"mypersistents", "SFOpenError",
                                        "Cannot open file \"%s\". %s"};
// The only argument is strerror's text for the failed lseek.
inline const ResourceString SSeekError{"mypersistents", "SSeekError",
                                       "Stream position error. %s"};
// ListIndexError passes std::to_string(Index), since FormatMessage takes only text: Get(-1) gives
// "List index out of bounds (-1)".
inline const ResourceString SListIndexError{"mypersistents", "SListIndexError",
                                            "List index out of bounds (%d)"};
// FindClass passes Name as the caller wrote it, not its asciiLower key.
inline const ResourceString SClassNotFound{"mypersistents", "SClassNotFound", "Class %s not found"};
// RegisterClass passes the new class's name when another reference already holds that key.
inline const ResourceString SDuplicateClass{"mypersistents", "SDuplicateClass",
                                            "A class named %s already exists"};
// The first %s is Source's class name or "nil", the second the destination's: "Cannot assign a nil
// to a TPersistent".
inline const ResourceString SAssignError{"mypersistents", "SAssignError",
                                         "Cannot assign a %s to a %s"};

}  // namespace korvalis::persist
