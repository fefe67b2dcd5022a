// Dutch: texts 57 to 92 stay in English word for word.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Holds the Dutch wording for ids 0 to 56 and joins it with the shared English rows into one
// constant table, which lies over the English base when installed. Each row carries its own id, so
// the id and not the position ties a text to its use. The product name marker may move to suit
// Dutch word order: row 51 is "__PRODUCT_NAME__ verwijderen" where English has "Uninstall" first.
// Long texts are adjacent literals that the compiler glues together without adding anything, so
// the space before a closing quote, as after "probeer" in 13, keeps two words apart.
constexpr TextEntry kOwnRows[] = {
    {0, L"Nu installeren"},
    {1, L"Aangepast"},
    {2, L"Accepteren"},
    {3, L"Licentieovereenkomst voor gebruikers"},
    {4, L"Snelkoppeling op het bureaublad maken"},
    {5, L"Snelkoppeling in het menu Start maken"},
    {6, L"Automatisch starten bij het opstarten van het systeem"},
    {7, L"Deelnemen"},
    {8, L"Programma voor verbetering van de gebruikerservaring"},
    {9, L"__PRODUCT_NAME__ starten"},
    {10, L"Weet u zeker dat u de installatie van __PRODUCT_NAME__ wilt afsluiten?"},
    {11, L"OK"},
    {12, L"Annuleren"},
    {13,
     L"De installatie kan niet worden voortgezet omdat __PRODUCT_NAME__ al actief is. Sluit het programma en probeer "
     L"het opnieuw, of forceer het afsluiten."},
    {14, L"Opnieuw proberen"},
    {15, L"Geforceerd afsluiten"},
    {16, L"Snelstartpictogram maken"},
    {17, L"Selecteer een map in de onderstaande lijst en klik vervolgens op OK."},
    {18, L"Wat is er nieuw"},
    {19, L"Ja"},
    {20, L"Nee"},
    {21, L"Bezig met installeren..."},
    {22, L"Afbreken"},
    {23, L"Weet u zeker dat u het programma wilt verwijderen?"},
    {24, L"Verwijderen"},
    {25, L"Mijn persoonlijke instellingen behouden."},
    {26, L"Bezig met verwijderen..."},
    {27, L"Verwijderen voltooid! Bedankt voor uw steun!"},
    {28, L"Voltooien"},
    {29, L"Configuratie verwijderen"},
    {30, L"Weet u zeker dat u __PRODUCT_NAME__ wilt verwijderen?"},
    {31, L"Windows XP wordt niet meer ondersteund."},
    {32, L"Windows Vista wordt niet meer ondersteund."},
    {33, L"__PRODUCT_NAME__ ondersteunt uw huidige besturingssysteem niet."},
    {34, L"Het installatiepad is ongeldig."},
    {35, L"Er is onvoldoende vrije ruimte op het geselecteerde station."},
    {36,
     L"Oeps! Deze versie van __PRODUCT_NAME__ werkt alleen op 64-bits besturingssystemen. Download en installeer de "
     L"32-bits versie."},
    {37, L"__PRODUCT_NAME__ werkt momenteel alleen op 64-bits Windows."},
    {38, L"Verwijderen"},
    {39, L" verwijderen"},
    {40, L" - Toepassing"},
    {41, L" - Online"},
    {42, L" - Startpagina"},
    {43, L"U moet de computer opnieuw opstarten om de nieuwe versie te installeren. Weet u zeker dat u wilt doorgaan?"},
    {44, L"Nu opnieuw opstarten"},
    {45,
     L"Downloaden mislukt. Probeer het opnieuw of download het offline installatieprogramma "
     L"van " TAVRIX_BRAND_SITE_HOST L"."},
    {46, L"Het online installatieprogramma is verouderd. Download de nieuwste versie van " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Bezig met downloaden..."},
    {48, L"Gegevens controleren, even geduld..."},
    {49, L"Downloadgegevens ophalen..."},
    {50, L"__PRODUCT_NAME__ Online"},
    {51, L"__PRODUCT_NAME__ verwijderen"},
    {52, L"Starten"},
    {53, L"De installatie begint automatisch over XXX seconden."},
    {54, L"Installatiebestand downloaden..."},
    {55, L"__PRODUCT_NAME__ starten na de installatie"},
    {56, L"officieel"},
};

// Being constexpr, the joined array is built while compiling, so no start-up code has to run
// before the table can be read. Joining copies ids and text pointers, not the characters. To
// translate one of 57 to 92, add its row above and also drop the shared row for that id, as the
// Norwegian table does with RowsWithout; otherwise the table holds two rows for one id and the
// later one wins.
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92);

}  // namespace

// Stands outside the unnamed namespace because other sources have to name it, while kOwnRows and
// kRows stay private here and can bear the same names in each language file.
const TextTableView kDutch = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
