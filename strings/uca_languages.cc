/*
  Rule texts of the language collations of the collation-algorithm family,
  one per language, shared by the utf8, utf8mb4, ucs2, utf16 and utf32
  members (strings/ctype-uca-records.cc).  The base collations unicode and
  unicode_520 have no rules.

  persian, sinhala and vietnamese follow the customary orders of their
  languages: Persian puts alef with madda before alef, hamza and its
  carriers right after alef, heh after the waw forms and the yeh forms
  together; Sinhala puts anusvara and visarga after the vowels, nya after
  jnya, the long vocalic signs after the short one and al-lakuna after the
  vowel signs; Vietnamese makes a with breve, a, e and o with circumflex,
  o and u with horn and d with stroke letters of their own, each carrying
  its tone-marked forms.  Where the base table has no free weight after a
  reset they use "[before 1]" on the following letter instead.
*/
#include "ctype-uca.h"

namespace {

const char kIcelandic[] =
    "& A < \\u00E1 <<< \\u00C1 & D < \\u00F0 <<< \\u00D0 & E < \\u00E9 <<< \\u00C9 & I < "
    "\\u00ED <<< \\u00CD & O < \\u00F3 <<< \\u00D3 & U < \\u00FA <<< \\u00DA & Y < \\u00FD <<< "
    "\\u00DD & Z < \\u00FE <<< \\u00DE < \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 < \\u00F6 "
    "<<< \\u00D6 << \\u00F8 <<< \\u00D8 < \\u00E5 <<< \\u00C5 ";

const char kLatvian[] =
    "& C < \\u010D <<< \\u010C & G < \\u0123 <<< \\u0122 & I < \\u0079 <<< \\u0059 & K < "
    "\\u0137 <<< \\u0136 & L < \\u013C <<< \\u013B & N < \\u0146 <<< \\u0145 & R < \\u0157 <<< "
    "\\u0156 & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D ";

const char kRomanian[] =
    "& A < \\u0103 <<< \\u0102 < \\u00E2 <<< \\u00C2 & I < \\u00EE <<< \\u00CE & S < \\u0219 "
    "<<< \\u0218 << \\u015F <<< \\u015E & T < \\u021B <<< \\u021A << \\u0163 <<< \\u0162 ";

const char kSlovenian[] =
    "& C < \\u010D <<< \\u010C & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D ";

const char kPolish[] =
    "& A < \\u0105 <<< \\u0104 & C < \\u0107 <<< \\u0106 & E < \\u0119 <<< \\u0118 & L < "
    "\\u0142 <<< \\u0141 & N < \\u0144 <<< \\u0143 & O < \\u00F3 <<< \\u00D3 & S < \\u015B <<< "
    "\\u015A & Z < \\u017A <<< \\u0179 < \\u017C <<< \\u017B";

const char kEstonian[] =
    "& S < \\u0161 <<< \\u0160  < \\u007A <<< \\u005A  < \\u017E <<< \\u017D & W < \\u00F5 <<< "
    "\\u00D5 < \\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6 < \\u00FC <<< \\u00DC ";

const char kSpanish[] =
    "& N < \\u00F1 <<< \\u00D1 ";

const char kSwedish[] =
    "& Y <<\\u00FC <<< \\u00DC & Z < \\u00E5 <<< \\u00C5 < \\u00E4 <<< \\u00C4 << \\u00E6 <<< "
    "\\u00C6 < \\u00F6 <<< \\u00D6 << \\u00F8 <<< \\u00D8 ";

const char kTurkish[] =
    "& C < \\u00E7 <<< \\u00C7 & G < \\u011F <<< \\u011E & H < \\u0131 <<< \\u0049 & O < "
    "\\u00F6 <<< \\u00D6 & S < \\u015F <<< \\u015E & U < \\u00FC <<< \\u00DC ";

const char kCzech[] =
    "& C < \\u010D <<< \\u010C & H <      ch <<<      Ch <<< CH& R < \\u0159 <<< \\u0158& S < "
    "\\u0161 <<< \\u0160& Z < \\u017E <<< \\u017D";

const char kDanish[] =
    "& Y << \\u00FC <<< \\u00DC << \\u0171 <<< \\u0170& Z  < \\u00E6 <<< \\u00C6 << \\u00E4 "
    "<<< \\u00C4 < \\u00F8 <<< \\u00D8 << \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150 < \\u00E5 "
    "<<< \\u00C5 << aa <<<  Aa <<< AA";

const char kLithuanian[] =
    "& C << ch <<< Ch <<< CH< \\u010D <<< \\u010C& E << \\u0119 <<< \\u0118 << \\u0117 <<< "
    "\\u0116& I << y <<< Y& S  < \\u0161 <<< \\u0160& Z  < \\u017E <<< \\u017D";

const char kSlovak[] =
    "& A < \\u00E4 <<< \\u00C4& C < \\u010D <<< \\u010C& H < ch <<< Ch <<< CH& O < \\u00F4 <<< "
    "\\u00D4& S < \\u0161 <<< \\u0160& Z < \\u017E <<< \\u017D";

const char kSpanish2[] =
    "&C <  ch <<< Ch <<< CH&L <  ll <<< Ll <<< LL&N < \\u00F1 <<< \\u00D1";

const char kRoman[] =
    "& I << j <<< J & V << u <<< U ";

const char kPersian[] =
    "& \\u064E << \\u064B << \\u064C << \\u064D << \\u064F << \\u0650 & [before 1] \\u0627 < "
    "\\u0622 & \\u0627 << \\u0671 & [before 1] \\u066E < \\u0621 << \\u0623 << \\u0672 << "
    "\\u0625 << \\u0673 << \\u0624 << \\u06CC\\u0654 <<< \\u0649\\u0654 <<< \\u0626 & \\u06A9 "
    "<< \\u06AA << \\u06AB << \\u0643 << \\u06AC << \\u06AD << \\u06AE & [before 1] \\u0649 < "
    "\\u0647 << \\u06D5 << \\u06C1 << \\u0629 << \\u06C3 << \\u06C0 << \\u06BE & \\u06CC << "
    "\\u0649 << \\u06D2 << \\u064A << \\u06D0 << \\u06D1 << \\u06CD << \\u06CE";

const char kEsperanto[] =
    "& C < \\u0109 <<< \\u0108& G < \\u011D <<< \\u011C& H < \\u0125 <<< \\u0124& J < \\u0135 "
    "<<< \\u0134& S < \\u015d <<< \\u015c& U < \\u016d <<< \\u016c";

const char kHungarian[] =
    "&O < \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150&U < \\u00FC <<< \\u00DC << \\u0171 <<< "
    "\\u0170";

const char kSinhala[] =
    "& [before 1] \\u0D9A < \\u0D82 < \\u0D83 & [before 1] \\u0DA6 < \\u0DA4 & [before 1] "
    "\\u0DD9 < \\u0DF2 < \\u0DDF < \\u0DF3 & \\u0DDE < \\u0DCA";

const char kGerman2[] =
    "&AE << \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 &OE << \\u0153 <<< \\u0152 << \\u00F6 "
    "<<< \\u00D6 &UE << \\u00FC <<< \\u00DC ";

const char kCroatian[] =
    "&C < \\u010D <<< \\u010C < \\u0107 <<< \\u0106&D < d\\u017E = \\u01C6 <<< d\\u017D <<< "
    "D\\u017E = \\u01C5 <<< D\\u017D = \\u01C4   < \\u0111 <<< \\u0110&L < lj = \\u01C9  <<< "
    "lJ <<< Lj = \\u01C8 <<< LJ = \\u01C7&N < nj = \\u01CC  <<< nJ <<< Nj = \\u01CB <<< NJ = "
    "\\u01CA&S < \\u0161 <<< \\u0160&Z < \\u017E <<< \\u017D";

const char kVietnamese[] =
    "& \\u0300 << \\u0323 << \\u0309 << \\u0303 << \\u0301 & A < \\u0103 = a\\u0306 <<< "
    "\\u0102 = A\\u0306 << \\u1EB1 <<< \\u1EB0 << \\u1EB7 <<< \\u1EB6 << \\u1EB3 <<< \\u1EB2 "
    "<< \\u1EB5 <<< \\u1EB4 << \\u1EAF <<< \\u1EAE < \\u00E2 = a\\u0302 <<< \\u00C2 = A\\u0302 "
    "<< \\u1EA7 <<< \\u1EA6 << \\u1EAD <<< \\u1EAC << \\u1EA9 <<< \\u1EA8 << \\u1EAB <<< "
    "\\u1EAA << \\u1EA5 <<< \\u1EA4 & D < \\u0111 <<< \\u0110 & E < \\u00EA = e\\u0302 <<< "
    "\\u00CA = E\\u0302 << \\u1EC1 <<< \\u1EC0 << \\u1EC7 <<< \\u1EC6 << \\u1EC3 <<< \\u1EC2 "
    "<< \\u1EC5 <<< \\u1EC4 << \\u1EBF <<< \\u1EBE & O < \\u00F4 = o\\u0302 <<< \\u00D4 = "
    "O\\u0302 << \\u1ED3 <<< \\u1ED2 << \\u1ED9 <<< \\u1ED8 << \\u1ED5 <<< \\u1ED4 << \\u1ED7 "
    "<<< \\u1ED6 << \\u1ED1 <<< \\u1ED0 < \\u01A1 = o\\u031B <<< \\u01A0 = O\\u031B << \\u1EDD "
    "<<< \\u1EDC << \\u1EE3 <<< \\u1EE2 << \\u1EDF <<< \\u1EDE << \\u1EE1 <<< \\u1EE0 << "
    "\\u1EDB <<< \\u1EDA & U < \\u01B0 = u\\u031B <<< \\u01AF = U\\u031B << \\u1EEB <<< "
    "\\u1EEA << \\u1EF1 <<< \\u1EF0 << \\u1EED <<< \\u1EEC << \\u1EEF <<< \\u1EEE << \\u1EE9 "
    "<<< \\u1EE8";

}  // namespace

const ZQ_UCA_LANGUAGE zq_uca_languages[ZQ_UCA_LANGUAGE_COUNT] = {
    {"unicode", nullptr, false, false},
    {"icelandic", kIcelandic, false, false},
    {"latvian", kLatvian, false, false},
    {"romanian", kRomanian, false, false},
    {"slovenian", kSlovenian, false, false},
    {"polish", kPolish, false, false},
    {"estonian", kEstonian, false, false},
    {"spanish", kSpanish, false, false},
    {"swedish", kSwedish, false, false},
    {"turkish", kTurkish, false, true},
    {"czech", kCzech, false, false},
    {"danish", kDanish, false, false},
    {"lithuanian", kLithuanian, false, false},
    {"slovak", kSlovak, false, false},
    {"spanish2", kSpanish2, false, false},
    {"roman", kRoman, false, false},
    {"persian", kPersian, false, false},
    {"esperanto", kEsperanto, false, false},
    {"hungarian", kHungarian, false, false},
    {"sinhala", kSinhala, false, false},
    {"german2", kGerman2, false, false},
    {"croatian", kCroatian, false, false},
    {"unicode_520", nullptr, true, false},
    {"vietnamese", kVietnamese, false, false},
};
