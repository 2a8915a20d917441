#pragma once

#include <string>

// The line prefixes and field tags of the @HD, @SQ and @PG lines. Every prefix
// is three characters and every tag two: the line parsers read a field's tag
// from its first two characters and its value from the fourth one on.
namespace Zelvor::BAM::SamHeaderKeys {

inline const std::string HeaderLine{"@HD"};
inline const std::string SequenceLine{"@SQ"};
inline const std::string ReadGroupLine{"@RG"};
inline const std::string ProgramLine{"@PG"};
inline const std::string CommentLine{"@CO"};

// @HD
inline const std::string Version{"VN"};
inline const std::string SortOrder{"SO"};
inline const std::string ZelvorBamVersion{"zv"};  // our own tag

// @PG
inline const std::string ProgramId{"ID"};
inline const std::string CommandLine{"CL"};
inline const std::string Description{"DS"};
inline const std::string ProgramName{"PN"};
inline const std::string PreviousProgramId{"PP"};
inline const std::string ProgramVersion{"VN"};

// @SQ
inline const std::string SequenceName{"SN"};
inline const std::string SequenceLength{"LN"};
inline const std::string AssemblyId{"AS"};
inline const std::string Checksum{"M5"};
inline const std::string Species{"SP"};
inline const std::string Uri{"UR"};

}  // namespace Zelvor::BAM::SamHeaderKeys
