# The advert's tune: make_tune.py turns the score into the module image, the C++ source that
# embeds it (target advert_tune) and a copy of the image as a file for amdplay.
set(advert_tune_dir ${CMAKE_CURRENT_BINARY_DIR}/advert_tune)
set(advert_tune_script ${CMAKE_CURRENT_LIST_DIR}/make_tune.py)
set(advert_tune_amd ${PROJECT_BINARY_DIR}/advert_tune.amd)
file(MAKE_DIRECTORY ${advert_tune_dir})

add_custom_command(
  OUTPUT ${advert_tune_dir}/advert_tune.h ${advert_tune_dir}/advert_tune.cpp ${advert_tune_amd}
  COMMAND ${Python3_EXECUTABLE} ${advert_tune_script} ${advert_tune_amd} ${advert_tune_dir}
  DEPENDS ${advert_tune_script} ${CMAKE_CURRENT_LIST_DIR}/amd_format.py
  COMMENT "Making the advert's tune"
  VERBATIM)

add_library(advert_tune STATIC ${advert_tune_dir}/advert_tune.cpp ${advert_tune_dir}/advert_tune.h)
target_include_directories(advert_tune PUBLIC ${advert_tune_dir})
target_link_libraries(advert_tune PUBLIC amd_player)
