# The register inspector's label texts, part of the application core.
target_sources(velmo_app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/register_texts.cpp)
target_link_libraries(velmo_app_core PUBLIC velmo_registers)
