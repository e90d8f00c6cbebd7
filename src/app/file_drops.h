#pragma once

#include <QString>

class QMimeData;

// What a drop target takes from a drop: the path of the one file dropped, when exactly one
// local file was dropped and it exists (a folder is no file); empty otherwise.
QString SingleExistingFile(const QMimeData* data);
