/*
 * Builds the configuration as XML text in memory, section by section, from a driver name and an
 * input count. The same arguments give the same text, so runs can be compared. The driver name is
 * written as it stands and must hold no character that XML would need escaped.
 */
#pragma once

// A whole configuration file of N inputs of 8 data types, 40 derived channels and 20 user inputs, for the
// benchmarks that read or round-trip a large configuration.
#include "platform/NumberText.h"

#include <sstream>
#include <string>

// The load benchmark expects the sum of these two counts, 40 + 20 = 60, as the number of derived
// channels.
inline constexpr int kBenchDerived = 40;
inline constexpr int kBenchUserInputs = 20;

inline std::string MakeBenchConfiguration(const std::string& driver, int inputs)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TOLVANE version=\"1\">\n<BASERATE>512</BASERATE>"
        << "<EPOCHLENGTH>30</EPOCHLENGTH>\n<DEFAULTCONFIG><POLYGRAPH>Night</POLYGRAPH><TREND1>Night</TREND1>"
        << "<OBSERVATIONCHART>None</OBSERVATIONCHART><SCORETYPE>ADULT</SCORETYPE><SCOREMODE>AASM</SCOREMODE>"
        << "<COMPRESSION>1</COMPRESSION></DEFAULTCONFIG>\n<DEVICE><ID>" << driver << "</ID><DATATYPES>";
    // The names run from Type 0 to Type 7. The channels below refer to them by name through i % 8,
    // so input 9 uses Type 1; both eights must change together.
    for (int i = 0; i < 8; ++i)
        xml << "<DATATYPE><NAME>Type " << i << "</NAME><SAMPLERATE>256</SAMPLERATE><RANGE>0.50</RANGE>"
            << "<HPFILTER>0.30</HPFILTER><GROUPID>1</GROUPID></DATATYPE>";
    xml << "</DATATYPES>\n<CHANNELS>\n";
    // The range grows with the index, so that the values differ between inputs: input 0 has 0.00
    // and input 3 has 1.11.
    for (int i = 0; i < inputs; ++i)
        xml << " <CHANNEL><SAMPLERATE>256</SAMPLERATE><NAME>Input " << i << "</NAME><ID>" << i
            << "</ID><TYPE>0</TYPE><UNIT>V</UNIT><RANGE>" << FormatFixed(i * 0.37, 2)
            << "</RANGE><UPPER>0.00</UPPER><LOWER>0.00</LOWER><HPFILTER>0.30</HPFILTER><DATATYPE>Type "
            << i % 8 << "</DATATYPE></CHANNEL>\n";
    xml << "</CHANNELS></DEVICE>\n<DERIVED_CHANNELS>\n";
    // Even channels are synchronous at a rate of 256, odd ones asynchronous at a rate of 1, so a
    // load meets both kinds, 20 of each.
    for (int i = 0; i < kBenchDerived; ++i)
        xml << " <DERIVED><NAME>Derived " << i << "</NAME><TYPE>1</TYPE><ID>" << 1000 + i
            << "</ID><MODULE>Pellora.QvAnalysis</MODULE><SAMPLERATE>" << (i % 2 ? 1 : 256)
            << "</SAMPLERATE><UNIT>%</UNIT><UPPER>100.00</UPPER><LOWER>0.00</LOWER><ASYNCHRONOUS>"
            << (i % 2 ? "Yes" : "No") << "</ASYNCHRONOUS><CONFIG><PARAM>1</PARAM></CONFIG></DERIVED>\n";
    xml << "</DERIVED_CHANNELS>\n<USERINPUTS>\n";
    // The type alternates between 1 and 2, and each input carries the same three steps.
    for (int i = 0; i < kBenchUserInputs; ++i)
        xml << " <INPUT><NAME>User " << i << "</NAME><ID>" << 400 + i << "</ID><TYPE>" << 1 + i % 2
            << "</TYPE><UNIT>cm</UNIT><UPPER>20.00</UPPER><LOWER>0.00</LOWER><INITIALVALUE>5.00</"
               "INITIALVALUE>"
            << "<INITIALSTEP>1</INITIALSTEP><STEPS><STEP>Low</STEP><STEP>Mid</STEP><STEP>High</STEP></STEPS>"
            << "</INPUT>\n";
    xml << "</USERINPUTS>\n<EPOCHDATAS><HYPNOGRAM><MODULE>Pellora.QvAnalysis</MODULE></HYPNOGRAM>"
        << "<EPOCHDATA><NAME>AHI</NAME><ID>4294901760</ID><MODULE>Pellora.QvAnalysis</MODULE></EPOCHDATA>"
        << "</EPOCHDATAS>\n</TOLVANE>\n";
    return xml.str();
}
