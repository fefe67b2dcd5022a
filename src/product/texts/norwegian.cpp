// Norwegian (Bokmål): texts 57 to 92 stay in English word for word.
// The table has no rows for 29, 30, 54, 57 to 59, 75, 76 and 80; those show in English.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Holds the Norwegian wording and publishes it as a partial table: an id without a row shows the
// English base text once this table is laid over it. The gaps arise in two ways. Ids 29, 30 and 54
// simply have no row in this list, while 57, 58, 59, 75, 76 and 80 are filtered out of the shared
// English rows before the join. Ids 12 and 22 both read "Avbryt" although English tells Cancel
// from Abort, so the same wording does not mean the same id.
constexpr TextEntry kOwnRows[] = {
    {0, L"Installer nå"},
    {1, L"Tilpasset"},
    {2, L"Godta"},
    {3, L"Lisensavtale for sluttbrukere"},
    {4, L"Opprett snarvei på skrivebordet"},
    {5, L"Opprett snarvei på Start-menyen"},
    {6, L"Kjør automatisk ved oppstart av systemet"},
    {7, L"Bli med"},
    {8, L"Program for forbedring av brukeropplevelsen"},
    {9, L"Start __PRODUCT_NAME__"},
    {10, L"Er du sikker på at du vil avslutte installasjonen av __PRODUCT_NAME__?"},
    {11, L"OK"},
    {12, L"Avbryt"},
    {13,
     L"Installasjonen kan ikke fortsette fordi __PRODUCT_NAME__ allerede kjører. Lukk programmet og prøv igjen, eller "
     L"tving det til å lukkes."},
    {14, L"Prøv igjen"},
    {15, L"Tving lukking"},
    {16, L"Opprett et ikon for hurtigstart"},
    {17, L"Velg en mappe fra listen nedenfor, og klikk deretter OK."},
    {18, L"Nyheter"},
    {19, L"Ja"},
    {20, L"Nei"},
    {21, L"Installerer..."},
    {22, L"Avbryt"},
    {23, L"Er du sikker på at du vil avinstallere?"},
    {24, L"Avinstaller"},
    {25, L"Behold mine personlige innstillinger."},
    {26, L"Avinstallerer..."},
    {27, L"Avinstallasjonen er fullført! Takk for støtten!"},
    {28, L"Fullfør"},
    {31, L"Windows XP støttes ikke lenger."},
    {32, L"Windows Vista støttes ikke lenger."},
    {33, L"__PRODUCT_NAME__ støtter ikke operativsystemet ditt."},
    {34, L"Installasjonsbanen er ugyldig."},
    {35, L"Det er ikke nok ledig plass på den valgte stasjonen."},
    {36,
     L"Oi! Denne versjonen av __PRODUCT_NAME__ fungerer bare på 64-biters operativsystemer. Last ned og installer "
     L"32-biters versjonen."},
    {37, L"__PRODUCT_NAME__ fungerer foreløpig bare på 64-biters Windows."},
    {38, L"Avinstaller"},
    {39, L" – avinstaller"},
    {40, L" – program"},
    {41, L" – på nett"},
    {42, L" – hjemmeside"},
    {43, L"Du må starte datamaskinen på nytt for å installere den nye versjonen. Er du sikker på at du vil fortsette?"},
    {44, L"Start på nytt nå"},
    {45,
     L"Nedlastingen mislyktes. Prøv igjen, eller last ned det frakoblede installasjonsprogrammet "
     L"fra " TAVRIX_BRAND_SITE_HOST L"."},
    {46,
     L"Det nettbaserte installasjonsprogrammet er utdatert. Last ned den nyeste versjonen "
     L"fra " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Laster ned..."},
    {48, L"Kontrollerer data, vent litt..."},
    {49, L"Henter nedlastingsinformasjon..."},
    {50, L"__PRODUCT_NAME__ på nett"},
    {51, L"Avinstaller __PRODUCT_NAME__"},
    {52, L"Start"},
    {53, L"Installasjonen starter automatisk om XXX sekunder."},
    {55, L"Start __PRODUCT_NAME__ når installasjonen er fullført"},
    {56, L"offisiell"},
};

// Ids this table has no row for; the English underlay shows for them.
constexpr int kLeftOut[] = {57, 58, 59, 75, 76, 80};

// RowsWithout leaves 36 - 6 = 30 shared rows, and with the 54 rows above the table has 84, nine
// short of the full 93. When a text in 57 to 92 gets a Norwegian row, add its id to kLeftOut as
// well, so that the shared English row does not compete with it. Taking an id out of kLeftOut
// without adding a row changes no visible text, because the base holds the same English row.
constexpr auto kRows = JoinRows(kOwnRows, RowsWithout(kEnglishRows57To92, kLeftOut));

}  // namespace

// The count here is smaller than in a full table, so rows must be found by their id and not by
// index: after the row for 28 comes the one for 31.
const TextTableView kNorwegian = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
