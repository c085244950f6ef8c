/*
 * Reads what one resources dictionary names into a shared, read-only record: the dictionary text
 * kept as written, then by object number its XObject, Pattern and font entries, and its Properties
 * dictionary.
 */
#include "content/content_resources.h"

#include "content/form_xobjects.h"
#include "core/reference_lookup.h"
#include "fonts/font_resources.h"

namespace CorExtract {

std::shared_ptr<const CorResourceObjects> read_resource_objects(CorPdfDocument& document,
                                                                std::string_view resources_text) {
    auto objects = std::make_shared<CorResourceObjects>();
    objects->text = std::string(resources_text);
    // An empty dictionary still yields a record, holding only its empty text.
    if (resources_text.empty()) return objects;
    objects->xobjects = parse_resource_refs(find_xobject_dictionary(document, resources_text));
    std::string patterns;
    get_dict_value(document, resources_text, "/Pattern", patterns);
    objects->patterns = parse_resource_refs(patterns);
    objects->fonts = list_resource_font_objects(document, resources_text);
    get_dict_value(document, resources_text, "/Properties", objects->properties);
    return objects;
}

}  // namespace CorExtract
