// Spanish (also chosen for Catalan): texts 57 to 92 stay in English word for word.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Each id from 0 to 56 stands here exactly once, 43 and 44 already in Spanish, so no overriding
// rows are needed. Texts 2 and 11 share the word Aceptar but stay separate rows, since texts are
// looked up by id. Text 17 tells the user to click Aceptar, the wording of text 11, so the two
// should change together. In text 45 the space after "desde" is inside the literal; without it the
// host would stick to the word.
constexpr TextEntry kOwnRows[] = {
    {0, L"Instalar ahora"},
    {1, L"Personalizar"},
    {2, L"Aceptar"},
    {3, L"Contrato de licencia de usuario"},
    {4, L"Crear un acceso directo en el escritorio"},
    {5, L"Crear un acceso directo en el menú Inicio"},
    {6, L"Ejecutar automáticamente al iniciar el sistema"},
    {7, L"Participar"},
    {8, L"Programa de mejora de la experiencia del usuario"},
    {9, L"Iniciar __PRODUCT_NAME__"},
    {10, L"¿Seguro que desea salir de la instalación de __PRODUCT_NAME__?"},
    {11, L"Aceptar"},
    {12, L"Cancelar"},
    {13,
     L"No se puede continuar con la instalación porque __PRODUCT_NAME__ ya se está ejecutando. Ciérrelo y vuelva a "
     L"intentarlo, o fuerce su cierre."},
    {14, L"Reintentar"},
    {15, L"Forzar cierre"},
    {16, L"Crear un icono de inicio rápido"},
    {17, L"Seleccione una carpeta de la lista siguiente y haga clic en Aceptar."},
    {18, L"Novedades"},
    {19, L"Sí"},
    {20, L"No"},
    {21, L"Instalando..."},
    {22, L"Anular"},
    {23, L"¿Seguro que desea desinstalar el programa?"},
    {24, L"Desinstalar"},
    {25, L"Conservar mi configuración personal."},
    {26, L"Desinstalando..."},
    {27, L"¡Desinstalación completada! ¡Gracias por su apoyo!"},
    {28, L"Finalizar"},
    {29, L"Eliminar la configuración"},
    {30, L"¿Seguro que desea eliminar __PRODUCT_NAME__?"},
    {31, L"Windows XP ya no es compatible."},
    {32, L"Windows Vista ya no es compatible."},
    {33, L"__PRODUCT_NAME__ no es compatible con su sistema operativo actual."},
    {34, L"La ruta de instalación no es válida."},
    {35, L"No hay suficiente espacio libre en la unidad seleccionada."},
    {36,
     L"¡Vaya! Esta versión de __PRODUCT_NAME__ solo funciona en sistemas operativos de 64 bits. Descargue e instale la "
     L"versión de 32 bits."},
    {37, L"Por ahora, __PRODUCT_NAME__ solo funciona en Windows de 64 bits."},
    {38, L"Desinstalar"},
    {39, L" - Desinstalar"},
    {40, L" - Aplicación"},
    {41, L" - En línea"},
    {42, L" - Página principal"},
    {43, L"Debe reiniciar el equipo para instalar la nueva versión. ¿Seguro que desea continuar?"},
    {44, L"Reiniciar ahora"},
    {45,
     L"Error en la descarga. Vuelva a intentarlo o descargue el instalador sin conexión "
     L"desde " TAVRIX_BRAND_SITE_HOST L"."},
    {46, L"El instalador en línea está obsoleto. Descargue la versión más reciente desde " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Descargando..."},
    {48, L"Comprobando los datos, espere..."},
    {49, L"Obteniendo la información de descarga..."},
    {50, L"__PRODUCT_NAME__ en línea"},
    {51, L"Desinstalar __PRODUCT_NAME__"},
    {52, L"Ejecutar"},
    {53, L"La instalación comenzará automáticamente en XXX segundos."},
    {54, L"Descargando el archivo de instalación..."},
    {55, L"Iniciar __PRODUCT_NAME__ al finalizar la instalación"},
    {56, L"oficial"},
};

// The own rows are copied first, so index and id agree for the first 57 rows: kRows[43] holds text
// 43. The shared rows follow from index 57. JoinRows compares no ids, so a doubled one would be
// copied as well.
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92);

}  // namespace

// The view is built from a pointer and a length into kRows, which has static storage. kRows sits
// in the unnamed namespace, so the same name in another language's source is a different array.
const TextTableView kSpanish = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
