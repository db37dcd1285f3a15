// Register catalogue and bit layouts: content per chip, name lookup and bit captions.
#include "registers/register_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

// Counts what presentOnChip lets through. Variant 0, no chip identified, lets the whole catalogue
// through.
std::size_t entriesOn(ChipVariant v) {
  std::size_t n = 0;
  for (const CatalogueEntry& e : registerCatalogue()) n += presentOnChip(e.flags, v) ? 1 : 0;
  return n;
}

// Names come back in catalogue order, and the tests compare them as ordered lists, so moving an
// entry in the catalogue can fail them. An entry matches when it shares at least one bit with the
// argument.
std::vector<std::string> namesWithFlags(RegisterFlags bit) {
  std::vector<std::string> names;
  for (const CatalogueEntry& e : registerCatalogue())
    if (e.flags & bit) names.emplace_back(e.name);
  return names;
}

TEST(RegisterCatalogue, EntriesPresentPerChip) {
  struct Row {
    ChipVariant variant;
    std::size_t want;
  };
  // The counts follow from the two lists in the next test: 115 in total, less the 8 port B
  // registers is 107 for the 1455, less the 16 that the 1454 lacks is 91. Variant 8 is a chip that
  // identification knows but the catalogue has no entries for, so it gets 0 just as the unknown
  // variants 1 and 255 do.
  for (Row r : {Row{0, 115}, Row{9, 115}, Row{4, 91}, Row{5, 107}, Row{8, 0}, Row{1, 0}, Row{255, 0}})
    EXPECT_EQ(entriesOn(r.variant), r.want) << "variant " << int{r.variant};
}

TEST(RegisterCatalogue, EndsAndSpecialFlags) {
  const RegisterCatalogue& c = registerCatalogue();
  EXPECT_EQ(c.front().name, "INDF0");
  EXPECT_EQ(c.front().address, 0x000);
  // 0x0F is the three presence bits, 0x07, plus read on request, 0x08. TOS below has 0x27, the
  // presence bits plus the low-first pair bit, 0x20.
  EXPECT_EQ(c.front().flags, 0x0F);
  EXPECT_EQ(c.back().name, "TOS");
  EXPECT_EQ(c.back().address, 0xFEE);
  EXPECT_EQ(c.back().flags, 0x27);

  // The flags are independent of one another: PMDAT is in this list and also among the low-first
  // pairs below.
  EXPECT_EQ(namesWithFlags(regflag::kReadOnRequest),
            (std::vector<std::string>{"INDF0", "INDF1", "PMDAT", "RCREG", "SSPBUF"}));
  EXPECT_EQ(namesWithFlags(regflag::kPairHighFirst), (std::vector<std::string>{"UFRM"}));
  EXPECT_EQ(namesWithFlags(regflag::kPairLowFirst),
            (std::vector<std::string>{"FSR0", "FSR1", "TMR1", "ADRES", "PMADR", "PMDAT", "SPBRG", "PWM1DC",
                                      "PWM2DC", "FSR0_SHAD", "FSR1_SHAD", "TOS"}));

  // Only on the 1459: the port B registers.
  std::vector<std::string> only1459;
  // The low three bits say which chips have the register: 0x01 the 1454, 0x02 the 1455, 0x04 the
  // 1459. The mask drops the pair and read-on-request bits, which would otherwise spoil the
  // comparison.
  for (const CatalogueEntry& e : c)
    if ((e.flags & 0x07) == 0x04) only1459.emplace_back(e.name);
  EXPECT_EQ(only1459, (std::vector<std::string>{"PORTB", "TRISB", "LATB", "ANSELB", "WPUB", "IOCBP", "IOCBN",
                                                "IOCBF"}));

  // Not on the 1454, which has no A/D converter, comparators, DAC or CWG; its
  // fixed voltage reference (FVRCON) it does have.
  std::vector<std::string> not1454;
  // 0x06 is the 1455 and 1459 bits without the 1454's. The mask matters here for ADRES, whose
  // flags are 0x26 because it is also a pair.
  for (const CatalogueEntry& e : c)
    if ((e.flags & 0x07) == 0x06) not1454.emplace_back(e.name);
  EXPECT_EQ(not1454, (std::vector<std::string>{"ADRES", "ADCON0", "ADCON1", "ADCON2", "CM1CON0", "CM1CON1",
                                               "CM2CON0", "CM2CON1", "CMOUT", "DACCON0", "DACCON1", "CWG1DBR",
                                               "CWG1DBF", "CWG1CON0", "CWG1CON1", "CWG1CON2"}));
}

TEST(BitLayoutTable, FormsAndRegistersWithoutLayout) {
  std::size_t masks = 0;
  for (const BitLayout& l : bitLayoutTable()) masks += l.isMask ? 1 : 0;
  EXPECT_EQ(masks, 8u);

  std::vector<std::string> without;
  // Pairs are passed over because the bit row is hidden for them. A byte register without a layout
  // is still usable: its captions are the plain bit numbers.
  for (const CatalogueEntry& e : registerCatalogue())
    if (!isPair(e.flags) && lookupBitLayout(e.address) == nullptr) without.emplace_back(e.name);
  EXPECT_EQ(without, (std::vector<std::string>{"INDF0", "INDF1", "PCL", "WREG", "TMR0", "TMR2", "PR2",
                                               "PMCON2", "RCREG", "TXREG", "SSPBUF", "SSPADD",
                                               "SSPMSK", "STATUS_SHAD", "WREG_SHAD", "BSR_SHAD", "PCLATH_SHAD",
                                               "STKPTR"}));
}

TEST(RegisterCatalogue, LookupName) {
  struct Row {
    std::uint16_t address;
    RegisterFlags pairBits;
    ChipVariant variant;
    const char* want;  // nullptr: no name
  };
  // Pair bits of 0 ask for a single byte, named with L or H by the pair's order: 0x004 is FSR0L,
  // but 0xE94 is UFRMH because UFRM has its high byte first. With pair bits set, both the start
  // address and the order must match, so 0x004 with 0x10 and 0x005 with 0x20 find nothing. The
  // chip filter covers a pair's bytes too, as 0x09B on the 1454 shows. 0x083 is 0x003 one bank up
  // and gets no name: addresses are not folded back to bank 0.
  const Row rows[] = {
      {0x004, 0x00, 0, "FSR0L"},  {0x005, 0x00, 0, "FSR0H"}, {0x004, 0x20, 0, "FSR0"},
      {0x004, 0x10, 0, nullptr},  {0x005, 0x20, 0, nullptr}, {0xE94, 0x00, 0, "UFRMH"},
      {0xE95, 0x00, 0, "UFRML"},  {0xE94, 0x10, 0, "UFRM"},  {0x00D, 0x00, 4, nullptr},
      {0x00D, 0x00, 0, "PORTB"},  {0x00D, 0x00, 9, "PORTB"}, {0x003, 0x00, 8, nullptr},
      {0x09B, 0x00, 4, nullptr},  {0x09C, 0x00, 5, "ADRESH"}, {0x003, 0x20, 0, nullptr},
      {0xFEF, 0x00, 0, "TOSH"},   {0x083, 0x00, 0, nullptr}, {0x000, 0x00, 0, "INDF0"},
      {0x8200, 0x00, 0, nullptr}, {0x115, 0x00, 4, nullptr}, {0x115, 0x00, 5, "CMOUT"},
      {0x117, 0x00, 4, "FVRCON"},
  };
  for (const Row& r : rows) {
    auto m = lookupName(r.address, r.pairBits, r.variant);
    SCOPED_TRACE(testing::Message() << std::hex << r.address << " P=" << int{r.pairBits} << " v=" << std::dec
                                    << int{r.variant});
    if (r.want == nullptr) {
      EXPECT_FALSE(m.has_value());
    } else {
      // An assertion that ends the test, since the next line dereferences the match.
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->text(), r.want);
    }
  }
}

// "[x]" marks a disabled box.
std::string captionsText(const BitCaptions& caps) {
  std::string s;
  // Captions run from bit 0 upward, so the leftmost word is the lowest bit, the reverse of the
  // usual datasheet drawing.
  for (const BitCaption& c : caps) {
    if (!s.empty()) s += ' ';
    s += c.enabled ? c.text : "[" + c.text + "]";
  }
  return s;
}

TEST(BitCaptions, PerAddress) {
  struct Row {
    std::uint16_t address;
    const char* want;
  };
  // A disabled box shows its own bit number. The high byte of UFRM counts on from the low byte, so
  // bits 0 to 2 of 0xE94 read 8, 9 and 10, while its disabled boxes keep 3 to 7. The last rows
  // have no layout, and there the eight plain numbers are enabled.
  const Row rows[] = {
      {0x003, "C DC Z !PD !TO [5] [6] [7]"},
      {0x00B, "IOCIF INTF T0IF IOCIE INTE T0IE PEIE GIE"},
      {0x018, "ON [1] !SYNC OSCEN CKPS0 CKPS1 T1CS0 T1CS1"},
      {0x019, "GSS0 GSS1 GVAL GGO/!DONE GSPM GTM GPOL T1GE"},
      {0x01C, "CKPS0 CKPS1 ON OUTPS0 OUTPS1 OUTPS2 OUTPS3 [7]"},
      {0x19F, "ABDEN WUE [2] BRG16 SCKP [5] RCIDL ABDOVF"},
      {0x694, "IS0 IS1 [2] [3] ASDLA0 ASDLA1 ASDLB0 ASDLB1"},
      {0x695, "[0] FLT SC1 SC2 [4] [5] ARSEN ASE"},
      {0x099, "SCS0 SCS1 IRCF0 IRCF1 IRCF2 IRCF3 PLLMULT PLLEN"},
      {0x008, "0 1 2 3 4 [5] [6] [7]"},
      {0x00C, "RA0 RA1 [2] RA3 RA4 RA5 [6] [7]"},
      {0x00D, "[0] [1] [2] [3] RB4 RB5 RB6 RB7"},
      {0x012, "[0] ACTIF USBIF BCL1IF [4] C1IF C2IF OSFIF"},
      {0x097, "S_EN PS0 PS1 PS2 PS3 PS4 [6] [7]"},
      {0x09F, "[0] [1] [2] [3] TRIGSEL0 TRIGSEL1 TRIGSEL2 [7]"},
      {0x214, "BF UA R/!W S P D/!A CKE SMP"},
      {0xE94, "8 9 10 [3] [4] [5] [6] [7]"},
      {0xE9F, "STALL INEN OUTEN CONDIS HSHK [5] [6] [7]"},
      {0x002, "0 1 2 3 4 5 6 7"},
      {0x000, "0 1 2 3 4 5 6 7"},
      {0x083, "0 1 2 3 4 5 6 7"},
      {0x8200, "0 1 2 3 4 5 6 7"},
  };
  // lookupBitLayout gives a null pointer for an address without a layout, and bitCaptions has to
  // accept it.
  for (const Row& r : rows)
    EXPECT_EQ(captionsText(bitCaptions(lookupBitLayout(r.address))), r.want) << std::hex << r.address;
}

// Bits a smaller chip lacks carry no name there; with no chip identified every bit any of them has counts.
TEST(BitCaptions, PerChip) {
  struct Row {
    std::uint16_t address;
    ChipVariant variant;
    const char* want;
  };
  // The largest chip does not have every bit: at 0x11D the 1454 names bits 2 and 6, P2SEL and
  // SDOSEL, which the 1459 shows disabled. A bit's presence therefore can't be worked out from
  // chip size.
  const Row rows[] = {
      {0x117, 4, "[0] [1] [2] [3] [4] [5] FVRRDY FVREN"},
      {0x117, 5, "ADFVR0 ADFVR1 CDAFVR0 CDAFVR1 [4] [5] FVRRDY FVREN"},
      {0x117, 0, "ADFVR0 ADFVR1 CDAFVR0 CDAFVR1 [4] [5] FVRRDY FVREN"},
      {0x00E, 4, "RC0 RC1 RC2 RC3 RC4 RC5 [6] [7]"},
      {0x00E, 5, "RC0 RC1 RC2 RC3 RC4 RC5 [6] [7]"},
      {0x00E, 9, "RC0 RC1 RC2 RC3 RC4 RC5 RC6 RC7"},
      {0x00E, 0, "RC0 RC1 RC2 RC3 RC4 RC5 RC6 RC7"},
      {0x18E, 5, "ANSC0 ANSC1 ANSC2 ANSC3 [4] [5] [6] [7]"},
      {0x18E, 9, "ANSC0 ANSC1 ANSC2 ANSC3 [4] [5] ANSC6 ANSC7"},
      {0x08C, 4, "[0] [1] [2] [3] TRISA4 TRISA5 [6] [7]"},
      {0x391, 4, "IOCAP0 IOCAP1 [2] IOCAP3 IOCAP4 IOCAP5 [6] [7]"},
      {0x011, 4, "T1IF T2IF [2] SSP1IF TXIF RCIF [6] T1GIF"},
      {0x012, 5, "[0] ACTIF USBIF BCL1IF [4] C1IF C2IF OSFIF"},
      {0x11D, 4, "[0] [1] P2SEL T1GSEL [4] SSSEL SDOSEL CLKRSEL"},
      {0x11D, 9, "[0] [1] [2] T1GSEL [4] SSSEL [6] CLKRSEL"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(captionsText(bitCaptions(lookupBitLayout(r.address), r.variant)), r.want)
        << std::hex << r.address << " on " << std::dec << int{r.variant};
}

TEST(RegisterCatalogue, FindByNameIgnoresCase) {
  struct Row {
    const char* name;
    int want;  // address, -1 for none
  };
  // Only a whole catalogue name matches, whatever its case. FSR is a mere beginning, and FSR0L is
  // a byte name that lookupName composes but the catalogue does not hold.
  for (Row r : {Row{"FSR0", 0x004}, Row{"fsr0", 0x004}, Row{"PortA", 0x00C}, Row{"option_reg", 0x095},
                Row{"TOS", 0xFEE}, Row{"FSR", -1}, Row{"FSR0L", -1}, Row{"", -1}}) {
    const CatalogueEntry* e = findRegisterByName(r.name);
    // Widened to int so that -1 for no entry stays distinct from any 16-bit address.
    EXPECT_EQ(e ? int{e->address} : -1, r.want) << r.name;
  }
}

}  // namespace
}  // namespace velmo
