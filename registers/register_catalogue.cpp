// The register catalogue and bit-layout tables of the PIC16F1454/1455/1459 and their queries.
#include "registers/register_catalogue.h"

#include <initializer_list>

#include "base/text.h"

namespace velmo {

namespace {

// Flags: 0x07 on all three chips, 0x06 on the 1455 and 1459, 0x04 on the 1459 only.
constexpr RegisterCatalogue kCatalogue = {{
    {"INDF0", 0x000, 0x0F},
    {"INDF1", 0x001, 0x0F},
    {"PCL", 0x002, 0x07},
    {"STATUS", 0x003, 0x07},
    {"FSR0", 0x004, 0x27},
    {"FSR1", 0x006, 0x27},
    {"BSR", 0x008, 0x07},
    {"WREG", 0x009, 0x07},
    {"PCLATH", 0x00A, 0x07},
    {"INTCON", 0x00B, 0x07},
    {"PORTA", 0x00C, 0x07},
    {"PORTB", 0x00D, 0x04},
    {"PORTC", 0x00E, 0x07},
    {"PIR1", 0x011, 0x07},
    {"PIR2", 0x012, 0x07},
    {"TMR0", 0x015, 0x07},
    {"TMR1", 0x016, 0x27},
    {"T1CON", 0x018, 0x07},
    {"T1GCON", 0x019, 0x07},
    {"TMR2", 0x01A, 0x07},
    {"PR2", 0x01B, 0x07},
    {"T2CON", 0x01C, 0x07},
    {"TRISA", 0x08C, 0x07},
    {"TRISB", 0x08D, 0x04},
    {"TRISC", 0x08E, 0x07},
    {"PIE1", 0x091, 0x07},
    {"PIE2", 0x092, 0x07},
    {"OPTION_REG", 0x095, 0x07},
    {"PCON", 0x096, 0x07},
    {"WDTCON", 0x097, 0x07},
    {"OSCTUNE", 0x098, 0x07},
    {"OSCCON", 0x099, 0x07},
    {"OSCSTAT", 0x09A, 0x07},
    {"ADRES", 0x09B, 0x26},
    {"ADCON0", 0x09D, 0x06},
    {"ADCON1", 0x09E, 0x06},
    {"ADCON2", 0x09F, 0x06},
    {"LATA", 0x10C, 0x07},
    {"LATB", 0x10D, 0x04},
    {"LATC", 0x10E, 0x07},
    {"CM1CON0", 0x111, 0x06},
    {"CM1CON1", 0x112, 0x06},
    {"CM2CON0", 0x113, 0x06},
    {"CM2CON1", 0x114, 0x06},
    {"CMOUT", 0x115, 0x06},
    {"BORCON", 0x116, 0x07},
    {"FVRCON", 0x117, 0x07},
    {"DACCON0", 0x118, 0x06},
    {"DACCON1", 0x119, 0x06},
    {"APFCON", 0x11D, 0x07},
    {"ANSELA", 0x18C, 0x07},
    {"ANSELB", 0x18D, 0x04},
    {"ANSELC", 0x18E, 0x07},
    {"PMADR", 0x191, 0x27},
    {"PMDAT", 0x193, 0x2F},
    {"PMCON1", 0x195, 0x07},
    {"PMCON2", 0x196, 0x07},
    {"VREGCON", 0x197, 0x07},
    {"RCREG", 0x199, 0x0F},
    {"TXREG", 0x19A, 0x07},
    {"SPBRG", 0x19B, 0x27},
    {"RCSTA", 0x19D, 0x07},
    {"TXSTA", 0x19E, 0x07},
    {"BAUDCON", 0x19F, 0x07},
    {"WPUA", 0x20C, 0x07},
    {"WPUB", 0x20D, 0x04},
    {"SSPBUF", 0x211, 0x0F},
    {"SSPADD", 0x212, 0x07},
    {"SSPMSK", 0x213, 0x07},
    {"SSPSTAT", 0x214, 0x07},
    {"SSPCON1", 0x215, 0x07},
    {"SSPCON2", 0x216, 0x07},
    {"SSPCON3", 0x217, 0x07},
    {"IOCAP", 0x391, 0x07},
    {"IOCAN", 0x392, 0x07},
    {"IOCAF", 0x393, 0x07},
    {"IOCBP", 0x394, 0x04},
    {"IOCBN", 0x395, 0x04},
    {"IOCBF", 0x396, 0x04},
    {"CLKRCON", 0x39A, 0x07},
    {"ACTCON", 0x39B, 0x07},
    {"PWM1DC", 0x611, 0x27},
    {"PWM1CON", 0x613, 0x07},
    {"PWM2DC", 0x614, 0x27},
    {"PWM2CON", 0x616, 0x07},
    {"CWG1DBR", 0x691, 0x06},
    {"CWG1DBF", 0x692, 0x06},
    {"CWG1CON0", 0x693, 0x06},
    {"CWG1CON1", 0x694, 0x06},
    {"CWG1CON2", 0x695, 0x06},
    {"UCON", 0xE8E, 0x07},
    {"USTAT", 0xE8F, 0x07},
    {"UIR", 0xE90, 0x07},
    {"UCFG", 0xE91, 0x07},
    {"UIE", 0xE92, 0x07},
    {"UEIR", 0xE93, 0x07},
    {"UFRM", 0xE94, 0x17},
    {"UADDR", 0xE96, 0x07},
    {"UEIE", 0xE97, 0x07},
    {"UEP0", 0xE98, 0x07},
    {"UEP1", 0xE99, 0x07},
    {"UEP2", 0xE9A, 0x07},
    {"UEP3", 0xE9B, 0x07},
    {"UEP4", 0xE9C, 0x07},
    {"UEP5", 0xE9D, 0x07},
    {"UEP6", 0xE9E, 0x07},
    {"UEP7", 0xE9F, 0x07},
    {"STATUS_SHAD", 0xFE4, 0x07},
    {"WREG_SHAD", 0xFE5, 0x07},
    {"BSR_SHAD", 0xFE6, 0x07},
    {"PCLATH_SHAD", 0xFE7, 0x07},
    {"FSR0_SHAD", 0xFE8, 0x27},
    {"FSR1_SHAD", 0xFEA, 0x27},
    {"STKPTR", 0xFED, 0x07},
    {"TOS", 0xFEE, 0x27},
}};

// Chip sets for fields that only some of the parts have. A field in the table without one of these
// takes the BitField default, all three chips. bitCaptions passes the set to presentOnChip.
constexpr RegisterFlags k1459 = regflag::kOn1459;
// Used for the bits of the A/D converter, the comparators and the voltage reference that feeds
// them. Without it ADIF in PIR1, for example, would also be named on the 1454.
constexpr RegisterFlags k1455And1459 = regflag::kOn1455 | regflag::kOn1459;
// Used for P2SEL and SDOSEL in APFCON. On the 1459 these two bits fall back to the disabled
// captions "2" and "6".
constexpr RegisterFlags k1454And1455 = regflag::kOn1454 | regflag::kOn1455;

// Builds a layout for a register whose bits have no individual names. fieldCount stays 0, so
// fieldList() is empty and readers have to test isMask before they walk the fields. A set bit in
// mask marks a bit that is present: 0x1F for BSR means bits 0 to 4.
constexpr BitLayout maskLayout(std::uint16_t address, std::uint8_t mask) {
  BitLayout l;
  l.address = address;
  l.isMask = true;
  l.mask = mask;
  return l;
}

// Builds a layout from named fields, given from bit 0 upwards. A field does not store its bit
// position; it follows from the widths before it, so inserting, dropping or resizing a field moves
// all the later ones. mask stays 0 and has no meaning here.
constexpr BitLayout fieldLayout(std::uint16_t address, std::initializer_list<BitField> fields) {
  BitLayout l;
  l.address = address;
  // The array holds eight fields, enough for eight single bits. A ninth would index past its end,
  // which is not allowed in a constant expression, so the table would fail to compile.
  for (const BitField& f : fields) l.fields[l.fieldCount++] = f;
  return l;
}

// Fields from bit 0 upwards; an empty name covers bits without a name. Port
// bits carry the pin names of the datasheet (RA0, TRISA4, ANSC0, IOCAP0).
constexpr BitLayoutTable kBitLayouts = {{
    fieldLayout(0x003, {{"C", 1}, {"DC", 1}, {"Z", 1}, {"!PD", 1}, {"!TO", 1}, {"", 3}}),  // STATUS
    maskLayout(0x008, 0x1F),  // BSR
    maskLayout(0x00A, 0x7F),  // PCLATH
    fieldLayout(0x00B,  // INTCON
                {{"IOCIF", 1}, {"INTF", 1}, {"T0IF", 1}, {"IOCIE", 1}, {"INTE", 1}, {"T0IE", 1}, {"PEIE", 1},
                 {"GIE", 1}}),
    fieldLayout(0x00C,  // PORTA
                {{"RA0", 1}, {"RA1", 1}, {"", 1}, {"RA3", 1}, {"RA4", 1}, {"RA5", 1}, {"", 2}}),
    fieldLayout(0x00D,  // PORTB
                {{"", 4}, {"RB4", 1}, {"RB5", 1}, {"RB6", 1}, {"RB7", 1}}),
    fieldLayout(0x00E,  // PORTC
                {{"RC0", 1}, {"RC1", 1}, {"RC2", 1}, {"RC3", 1}, {"RC4", 1}, {"RC5", 1}, {"RC6", 1, k1459}, {"RC7", 1, k1459}}),
    fieldLayout(0x011,  // PIR1
                {{"T1IF", 1}, {"T2IF", 1}, {"", 1}, {"SSP1IF", 1}, {"TXIF", 1}, {"RCIF", 1}, {"ADIF", 1, k1455And1459},
                 {"T1GIF", 1}}),
    fieldLayout(0x012,  // PIR2
                {{"", 1}, {"ACTIF", 1}, {"USBIF", 1}, {"BCL1IF", 1}, {"", 1}, {"C1IF", 1, k1455And1459}, {"C2IF", 1, k1455And1459},
                 {"OSFIF", 1}}),
    fieldLayout(0x018, {{"ON", 1}, {"", 1}, {"!SYNC", 1}, {"OSCEN", 1}, {"CKPS", 2}, {"T1CS", 2}}),  // T1CON
    fieldLayout(0x019,  // T1GCON
                {{"GSS", 2}, {"GVAL", 1}, {"GGO/!DONE", 1}, {"GSPM", 1}, {"GTM", 1}, {"GPOL", 1}, {"T1GE", 1}}),
    fieldLayout(0x01C, {{"CKPS", 2}, {"ON", 1}, {"OUTPS", 4}, {"", 1}}),  // T2CON
    fieldLayout(0x08C,  // TRISA
                {{"", 4}, {"TRISA4", 1}, {"TRISA5", 1}, {"", 2}}),
    fieldLayout(0x08D,  // TRISB
                {{"", 4}, {"TRISB4", 1}, {"TRISB5", 1}, {"TRISB6", 1}, {"TRISB7", 1}}),
    fieldLayout(0x08E,  // TRISC
                {{"TRISC0", 1}, {"TRISC1", 1}, {"TRISC2", 1}, {"TRISC3", 1}, {"TRISC4", 1}, {"TRISC5", 1}, {"TRISC6", 1, k1459}, {"TRISC7", 1, k1459}}),
    fieldLayout(0x091,  // PIE1
                {{"T1IE", 1}, {"T2IE", 1}, {"", 1}, {"SSP1IE", 1}, {"TXIE", 1}, {"RCIE", 1}, {"ADIE", 1, k1455And1459},
                 {"T1GIE", 1}}),
    fieldLayout(0x092,  // PIE2
                {{"", 1}, {"ACTIE", 1}, {"USBIE", 1}, {"BCL1IE", 1}, {"", 1}, {"C1IE", 1, k1455And1459}, {"C2IE", 1, k1455And1459},
                 {"OSFIE", 1}}),
    fieldLayout(0x095,  // OPTION_REG
                {{"PS", 3}, {"PSA", 1}, {"T0SE", 1}, {"T0CS", 1}, {"INTEDG", 1}, {"!WPUEN", 1}}),
    fieldLayout(0x096,  // PCON
                {{"!BOR", 1}, {"!POR", 1}, {"!RI", 1}, {"!RMCLR", 1}, {"!RWDT", 1}, {"", 1}, {"STKUNF", 1},
                 {"STKOVF", 1}}),
    fieldLayout(0x097, {{"S_EN", 1}, {"PS", 5}, {"", 2}}),  // WDTCON
    maskLayout(0x098, 0x7F),  // OSCTUNE
    fieldLayout(0x099, {{"SCS", 2}, {"IRCF", 4}, {"PLLMULT", 1}, {"PLLEN", 1}}),  // OSCCON
    fieldLayout(0x09A,  // OSCSTAT
                {{"HFIOFS", 1}, {"LFIOFR", 1}, {"", 2}, {"HFIOFR", 1}, {"OSTS", 1}, {"PLLRDY", 1},
                 {"SOSCR", 1}}),
    fieldLayout(0x09D, {{"ON", 1}, {"GO", 1}, {"CHS", 5}, {"", 1}}),  // ADCON0
    fieldLayout(0x09E, {{"PREF", 2}, {"", 2}, {"CS", 3}, {"FM", 1}}),  // ADCON1
    fieldLayout(0x09F, {{"", 4}, {"TRIGSEL", 3}, {"", 1}}),  // ADCON2
    fieldLayout(0x10C,  // LATA
                {{"", 4}, {"LATA4", 1}, {"LATA5", 1}, {"", 2}}),
    fieldLayout(0x10D,  // LATB
                {{"", 4}, {"LATB4", 1}, {"LATB5", 1}, {"LATB6", 1}, {"LATB7", 1}}),
    fieldLayout(0x10E,  // LATC
                {{"LATC0", 1}, {"LATC1", 1}, {"LATC2", 1}, {"LATC3", 1}, {"LATC4", 1}, {"LATC5", 1}, {"LATC6", 1, k1459}, {"LATC7", 1, k1459}}),
    fieldLayout(0x111,  // CM1CON0
                {{"SYNC", 1}, {"HYS", 1}, {"SP", 1}, {"", 1}, {"POL", 1}, {"OE", 1}, {"OUT", 1}, {"ON", 1}}),
    fieldLayout(0x112, {{"NCH", 3}, {"", 1}, {"PCH", 2}, {"INTN", 1}, {"INTP", 1}}),  // CM1CON1
    fieldLayout(0x113,  // CM2CON0
                {{"SYNC", 1}, {"HYS", 1}, {"SP", 1}, {"", 1}, {"POL", 1}, {"OE", 1}, {"OUT", 1}, {"ON", 1}}),
    fieldLayout(0x114, {{"NCH", 3}, {"", 1}, {"PCH", 2}, {"INTN", 1}, {"INTP", 1}}),  // CM2CON1
    maskLayout(0x115, 0x03),  // CMOUT
    fieldLayout(0x116, {{"RDY", 1}, {"", 5}, {"FS", 1}, {"S_EN", 1}}),  // BORCON
    fieldLayout(0x117,  // FVRCON: the 1454 has no A/D converter, comparators or DAC to feed
                {{"ADFVR", 2, k1455And1459}, {"CDAFVR", 2, k1455And1459}, {"", 2}, {"FVRRDY", 1}, {"FVREN", 1}}),
    fieldLayout(0x118, {{"", 2}, {"D1PSS", 2}, {"OE2", 1}, {"OE1", 1}, {"", 1}, {"EN", 1}}),  // DACCON0
    maskLayout(0x119, 0x1F),  // DACCON1
    fieldLayout(0x11D,  // APFCON: the 14-pin chips can also move PWM2 and SDO
                {{"", 2}, {"P2SEL", 1, k1454And1455}, {"T1GSEL", 1}, {"", 1}, {"SSSEL", 1}, {"SDOSEL", 1, k1454And1455},
                 {"CLKRSEL", 1}}),
    fieldLayout(0x18C,  // ANSELA
                {{"", 4}, {"ANSA4", 1}, {"", 3}}),
    fieldLayout(0x18D,  // ANSELB
                {{"", 4}, {"ANSB4", 1}, {"ANSB5", 1}, {"", 2}}),
    fieldLayout(0x18E,  // ANSELC
                {{"ANSC0", 1}, {"ANSC1", 1}, {"ANSC2", 1}, {"ANSC3", 1}, {"", 2}, {"ANSC6", 1, k1459}, {"ANSC7", 1, k1459}}),
    fieldLayout(0x195,  // PMCON1
                {{"RD", 1}, {"WR", 1}, {"WREN", 1}, {"WRERR", 1}, {"FREE", 1}, {"LWLO", 1}, {"CFGS", 1},
                 {"", 1}}),
    fieldLayout(0x197, {{"PM", 2}, {"", 6}}),  // VREGCON
    fieldLayout(0x19D,  // RCSTA
                {{"RX9D", 1}, {"OERR", 1}, {"FERR", 1}, {"ADDEN", 1}, {"CREN", 1}, {"SREN", 1}, {"RX9", 1},
                 {"SPEN", 1}}),
    fieldLayout(0x19E,  // TXSTA
                {{"TX9D", 1}, {"TRMT", 1}, {"BRGH", 1}, {"SENDB", 1}, {"SYNC", 1}, {"TXEN", 1}, {"TX9", 1},
                 {"CSRC", 1}}),
    fieldLayout(0x19F,  // BAUDCON
                {{"ABDEN", 1}, {"WUE", 1}, {"", 1}, {"BRG16", 1}, {"SCKP", 1}, {"", 1}, {"RCIDL", 1},
                 {"ABDOVF", 1}}),
    fieldLayout(0x20C,  // WPUA
                {{"", 3}, {"WPUA3", 1}, {"WPUA4", 1}, {"WPUA5", 1}, {"", 2}}),
    fieldLayout(0x20D,  // WPUB
                {{"", 4}, {"WPUB4", 1}, {"WPUB5", 1}, {"WPUB6", 1}, {"WPUB7", 1}}),
    fieldLayout(0x214,  // SSPSTAT
                {{"BF", 1}, {"UA", 1}, {"R/!W", 1}, {"S", 1}, {"P", 1}, {"D/!A", 1}, {"CKE", 1}, {"SMP", 1}}),
    fieldLayout(0x215, {{"M", 4}, {"CKP", 1}, {"EN", 1}, {"OV", 1}, {"WCOL", 1}}),  // SSPCON1
    fieldLayout(0x216,  // SSPCON2
                {{"SEN", 1}, {"RSEN", 1}, {"PEN", 1}, {"RCEN", 1}, {"ACKEN", 1}, {"ACKDT", 1}, {"ACKSTAT", 1},
                 {"GCEN", 1}}),
    fieldLayout(0x217,  // SSPCON3
                {{"DHEN", 1}, {"AHEN", 1}, {"SBCDE", 1}, {"SDAHT", 1}, {"BOEN", 1}, {"SCIE", 1}, {"PCIE", 1},
                 {"ACKTIM", 1}}),
    fieldLayout(0x391,  // IOCAP
                {{"IOCAP0", 1}, {"IOCAP1", 1}, {"", 1}, {"IOCAP3", 1}, {"IOCAP4", 1}, {"IOCAP5", 1}, {"", 2}}),
    fieldLayout(0x392,  // IOCAN
                {{"IOCAN0", 1}, {"IOCAN1", 1}, {"", 1}, {"IOCAN3", 1}, {"IOCAN4", 1}, {"IOCAN5", 1}, {"", 2}}),
    fieldLayout(0x393,  // IOCAF
                {{"IOCAF0", 1}, {"IOCAF1", 1}, {"", 1}, {"IOCAF3", 1}, {"IOCAF4", 1}, {"IOCAF5", 1}, {"", 2}}),
    fieldLayout(0x394,  // IOCBP
                {{"", 4}, {"IOCBP4", 1}, {"IOCBP5", 1}, {"IOCBP6", 1}, {"IOCBP7", 1}}),
    fieldLayout(0x395,  // IOCBN
                {{"", 4}, {"IOCBN4", 1}, {"IOCBN5", 1}, {"IOCBN6", 1}, {"IOCBN7", 1}}),
    fieldLayout(0x396,  // IOCBF
                {{"", 4}, {"IOCBF4", 1}, {"IOCBF5", 1}, {"IOCBF6", 1}, {"IOCBF7", 1}}),
    fieldLayout(0x39A, {{"DIV", 3}, {"CD", 2}, {"SLR", 1}, {"OE", 1}, {"EN", 1}}),  // CLKRCON
    fieldLayout(0x39B,  // ACTCON
                {{"", 1}, {"ORS", 1}, {"", 1}, {"LOCK", 1}, {"SRC", 1}, {"", 1}, {"UD", 1}, {"EN", 1}}),
    fieldLayout(0x613, {{"", 4}, {"POL", 1}, {"OUT", 1}, {"OE", 1}, {"EN", 1}}),  // PWM1CON
    fieldLayout(0x616, {{"", 4}, {"POL", 1}, {"OUT", 1}, {"OE", 1}, {"EN", 1}}),  // PWM2CON
    maskLayout(0x691, 0x3F),  // CWG1DBR
    maskLayout(0x692, 0x3F),  // CWG1DBF
    fieldLayout(0x693,  // CWG1CON0
                {{"CS0", 1}, {"", 2}, {"POLA", 1}, {"POLB", 1}, {"OEA", 1}, {"OEB", 1}, {"EN", 1}}),
    fieldLayout(0x694, {{"IS", 2}, {"", 2}, {"ASDLA", 2}, {"ASDLB", 2}}),  // CWG1CON1
    fieldLayout(0x695, {{"", 1}, {"FLT", 1}, {"SC1", 1}, {"SC2", 1}, {"", 2}, {"ARSEN", 1}, {"ASE", 1}}),  // CWG1CON2
    fieldLayout(0xE8E,  // UCON
                {{"", 1}, {"SUSPND", 1}, {"RESUME", 1}, {"USBEN", 1}, {"PKTDIS", 1}, {"SE0", 1},
                 {"PPBRST", 1}, {"", 1}}),
    fieldLayout(0xE8F, {{"", 1}, {"PPBI", 1}, {"DIR", 1}, {"ENDP", 4}, {"", 1}}),  // USTAT
    fieldLayout(0xE90,  // UIR
                {{"URST", 1}, {"UERR", 1}, {"ACT", 1}, {"TRN", 1}, {"IDLE", 1}, {"STALL", 1}, {"SOF", 1},
                 {"", 1}}),
    fieldLayout(0xE91, {{"PPB", 2}, {"FSEN", 1}, {"", 1}, {"UPUEN", 1}, {"", 2}, {"UTEYE", 1}}),  // UCFG
    fieldLayout(0xE92,  // UIE
                {{"URST", 1}, {"UERR", 1}, {"ACT", 1}, {"TRN", 1}, {"IDLE", 1}, {"STALL", 1}, {"SOF", 1},
                 {"", 1}}),
    fieldLayout(0xE93,  // UEIR
                {{"PID", 1}, {"CRC5", 1}, {"CRC16", 1}, {"DFN8", 1}, {"BTO", 1}, {"", 2}, {"BTS", 1}}),
    fieldLayout(0xE94, {{"8", 1}, {"9", 1}, {"10", 1}, {"", 5}}),  // UFRM
    maskLayout(0xE96, 0x7F),  // UADDR
    fieldLayout(0xE97,  // UEIE
                {{"PID", 1}, {"CRC5", 1}, {"CRC16", 1}, {"DFN8", 1}, {"BTO", 1}, {"", 2}, {"BTS", 1}}),
    fieldLayout(0xE98,  // UEP0
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE99,  // UEP1
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE9A,  // UEP2
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE9B,  // UEP3
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE9C,  // UEP4
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE9D,  // UEP5
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE9E,  // UEP6
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
    fieldLayout(0xE9F,  // UEP7
                {{"STALL", 1}, {"INEN", 1}, {"OUTEN", 1}, {"CONDIS", 1}, {"HSHK", 1}, {"", 3}}),
}};

// Checks that addresses rise strictly, so a duplicate fails as well as a wrong order. It also
// catches a kCatalogueSize larger than the number of rows: the unfilled entries at the end have
// address 0, which cannot follow a higher address.
constexpr bool catalogueIsSorted() {
  for (std::size_t i = 1; i < kCatalogue.size(); ++i)
    if (kCatalogue[i - 1].address >= kCatalogue[i].address) return false;
  return true;
}

// Ascending, every layout exactly 8 bits wide, and every address catalogued.
constexpr bool layoutsAreWellFormed() {
  // The checks run once per layout and stop at the first one that fails. Since the result feeds a
  // static_assert, a wrong table stops the build instead of showing wrong captions at run time.
  for (std::size_t i = 0; i < kBitLayouts.size(); ++i) {
    const BitLayout& l = kBitLayouts[i];
    // Equal addresses fail too, so lookupBitLayout has at most one candidate for an address.
    // Unfilled rows at the end, with address 0, are caught here as well.
    if (i > 0 && kBitLayouts[i - 1].address >= l.address) return false;
    // A mask covers all eight bits by itself, so only field layouts need their widths checked.
    if (!l.isMask) {
      unsigned bits = 0;
      for (std::size_t f = 0; f < l.fieldCount; ++f) {
        // A width of 0 would make a field that never appears. The upper limit keeps the index that
        // bitCaptions appends to a wider field at 6 or below, a single digit.
        if (l.fields[f].width < 1 || l.fields[f].width > 7) return false;
        // Rejects bits that say nothing about chip presence, such as a pair or read-on-request
        // flag put into the chips member by mistake.
        if ((l.fields[f].chips & ~(regflag::kOn1454 | regflag::kOn1455 | regflag::kOn1459)) != 0) return false;
        bits += l.fields[f].width;
      }
      // STATUS, for example, has five single bits and a nameless field of 3, which makes 8. A sum
      // below 8 would leave captions unset in bitCaptions, and a larger one would cut fields off.
      if (bits != 8) return false;
    }
    // Compares with the catalogue address itself, not with the upper byte of a pair. A layout at
    // 0x005 would fail, because FSR0 is catalogued at 0x004 only.
    bool catalogued = false;
    for (const CatalogueEntry& e : kCatalogue) catalogued = catalogued || e.address == l.address;
    if (!catalogued) return false;
  }
  return true;
}

// Evaluated by the compiler, so neither check costs anything at run time. Run both again in mind
// when adding a row: the size constants in the header have to grow with the tables.
static_assert(catalogueIsSorted());
static_assert(layoutsAreWellFormed());

}  // namespace

// Returns a reference to constant static data, so callers may keep pointers to its entries for the
// whole run of the program.
const RegisterCatalogue& registerCatalogue() { return kCatalogue; }

const BitLayoutTable& bitLayoutTable() { return kBitLayouts; }

// Tests the presence bits against the last digit of the part number. The other flags are ignored,
// so callers can pass an entry's full flags or the chips member of a BitField.
bool presentOnChip(RegisterFlags flags, ChipVariant variant) {
  switch (variant) {
    // With no chip identified everything counts as present, whatever the flags hold, so names and
    // captions are available before a chip is known.
    case 0: return true;
    case 4: return (flags & regflag::kOn1454) != 0;
    case 5: return (flags & regflag::kOn1455) != 0;
    case 9: return (flags & regflag::kOn1459) != 0;
    // Variant 8 has no presence bit and ends here. For it lookupName finds no name, and
    // bitCaptions disables every field of a field layout; mask layouts do not depend on the
    // variant.
    default: return false;
  }
}

std::string NameMatch::text() const {
  // A default-constructed match has no entry and yields an empty name instead of dereferencing the
  // null pointer.
  std::string s = entry ? std::string(entry->name) : std::string();
  // '\0' marks a whole register and must not be appended, since std::string would keep it as a
  // real character.
  if (suffix != '\0') s += suffix;
  return s;
}

// Scans the catalogue for the first entry that is on the chip and fits both address and access
// width. A pair request needs a pair entry of the same byte order at exactly this address; a byte
// request matches a byte register or either half of a pair. Address 0x004 gives "FSR0" with pair
// bits 0x20, but "FSR0L" with 0, and 0x005 with 0 gives "FSR0H".
std::optional<NameMatch> lookupName(std::uint16_t address, RegisterFlags pairBits, ChipVariant variant) {
  // Masking lets a caller pass complete register flags; presence and read-on-request bits do not
  // affect the comparison below.
  const RegisterFlags p = pairBits & regflag::kPairBits;
  for (const CatalogueEntry& e : kCatalogue) {
    // Registers the chip lacks are passed over, so 0x09B has no name on the 1454, although ADRES
    // is catalogued there.
    if (!presentOnChip(e.flags, variant)) continue;
    const RegisterFlags ep = e.flags & regflag::kPairBits;
    if (p != 0) {
      // The byte order has to agree as well. UFRM at 0xE94 is high first, so a low-first request
      // for that address finds nothing. The entry pointer refers to the static table and stays
      // valid.
      if (ep == p && e.address == address) return NameMatch{&e, '\0'};
    } else if (ep == 0) {
      // Reached for a byte request on a plain byte register, whose name needs no suffix.
      if (e.address == address) return NameMatch{&e, '\0'};
    } else {
      // A single byte of a pair: which half lies at A depends on the byte order.
      const bool highFirst = ep == regflag::kPairHighFirst;
      // The lower address holds the high byte of a high-first pair: 0xE94 alone is "UFRMH",
      // whereas 0x016, from the low-first TMR1, is "TMR1L".
      if (e.address == address) return NameMatch{&e, highFirst ? 'H' : 'L'};
      // The upper byte has no entry of its own, so it is recognised from the entry one address
      // below. No pair in the catalogue overlaps the next entry, which keeps the first match the
      // only one.
      if (static_cast<std::uint16_t>(e.address + 1) == address) return NameMatch{&e, highFirst ? 'L' : 'H'};
    }
  }
  // Also the result when a pair is requested at the address of a byte register, or at the upper
  // byte of a pair.
  return std::nullopt;
}

const BitLayout* lookupBitLayout(std::uint16_t address) {
  // A linear search is enough for a table of this size. The pointer returned refers to static
  // data, so the caller never frees it.
  for (const BitLayout& l : kBitLayouts)
    if (l.address == address) return &l;
  // Quite normal for a catalogued register: FSR0 at 0x004 has no layout, and bitCaptions accepts
  // the null pointer.
  return nullptr;
}

// Fills one caption per bit, in two ways. Masks and missing layouts use the bit numbers as text
// and the mask for the enabled state; field layouts are walked from bit 0 with a running position.
// The variant matters only for field layouts.
BitCaptions bitCaptions(const BitLayout* layout, ChipVariant variant) {
  BitCaptions caps;
  // Valid for 0 to 9 only, which holds here: bit numbers end at 7 and an index within a field at
  // 6.
  auto digit = [](unsigned bit) { return std::string(1, static_cast<char>('0' + bit)); };
  if (layout == nullptr || layout->isMask) {
    // A missing layout acts as a full mask, so all eight bits are enabled. For BSR, with mask
    // 0x1F, bits 0 to 4 are enabled and 5 to 7 are disabled.
    const std::uint8_t mask = layout ? layout->mask : 0xFF;
    for (unsigned i = 0; i < 8; ++i) caps[i] = {digit(i), ((mask >> i) & 1) != 0};
    return caps;
  }
  // Position in the register, carried across fields, while k below restarts at 0 for each field.
  // In OSCCON, SCS takes bits 0 and 1, so IRCF starts at bit 2 and gives "IRCF0" to "IRCF3" on
  // bits 2 to 5.
  unsigned bit = 0;
  for (const BitField& f : layout->fieldList()) {
    // The limit on bit protects the eight-element array if a caller passes a layout of its own,
    // which the compile-time check does not cover.
    for (unsigned k = 0; k < f.width && bit < 8; ++k, ++bit) {
      // A field the chip lacks still uses up its bits, so the fields after it keep their places.
      // On the 1455 bit 6 of PORTC reads "6", disabled, where the 1459 shows "RC6".
      if (f.name.empty() || !presentOnChip(f.chips, variant))
        caps[bit] = {digit(bit), false};
      else if (f.width == 1)
        caps[bit] = {std::string(f.name), true};
      else
        caps[bit] = {std::string(f.name) + digit(k), true};
    }
  }
  // Every element has been assigned only because the widths add up to 8; enabled has no default
  // value of its own.
  return caps;
}

// Compares whole catalogue names only. Names made by NameMatch::text for half a pair, such as
// "FSR0L", are not found. The presence bits are left to the caller, who can test the entry's flags
// with presentOnChip.
const CatalogueEntry* findRegisterByName(std::string_view name) {
  for (const CatalogueEntry& e : kCatalogue) {
    if (equalsIgnoringAsciiCase(e.name, name)) return &e;
  }
  return nullptr;
}

}  // namespace velmo
