/*
 * Gives each attribute key its string name. The names are literals, so the returned view stays
 * valid for the whole run and nobody has to free it.
 */
#include "Platform/Foundation/FileAttributes.h"

namespace vek {

std::string_view rawValue(FileAttributeKey key) noexcept
{
    switch (key) {
    case FileAttributeKey::type:
        return "NSFileType";
    case FileAttributeKey::size:
        return "NSFileSize";
    case FileAttributeKey::creationDate:
        return "NSFileCreationDate";
    case FileAttributeKey::modificationDate:
        return "NSFileModificationDate";
    case FileAttributeKey::posixPermissions:
        return "NSFilePosixPermissions";
    case FileAttributeKey::referenceCount:
        return "NSFileReferenceCount";
    case FileAttributeKey::ownerAccountID:
        return "NSFileOwnerAccountID";
    case FileAttributeKey::groupOwnerAccountID:
        return "NSFileGroupOwnerAccountID";
    case FileAttributeKey::systemNumber:
        return "NSFileSystemNumber";
    case FileAttributeKey::systemFileNumber:
        return "NSFileSystemFileNumber";
    }
    // Reached only by a value cast to the enum that matches no enumerator. Without a default case,
    // compilers can warn when a new key is not handled above.
    return {};
}

}  // namespace vek
