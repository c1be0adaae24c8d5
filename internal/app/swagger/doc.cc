// The description template. Its six actions are filled by RenderDoc
// (swagger.cc) from SwaggerInfo.
#include "internal/app/swagger/swagger.h"

namespace app::swagger {

// Swagger 2.0 JSON with six actions: Schemes passes through marshal and comes out as a JSON array,
// and Description passes through escape inside quotes. Title, Version, Host and BasePath are
// inserted as they are, so they must hold no quote, backslash or control character. Parse treats
// every "{{" as the start of an action, so literal text here must never hold two adjacent opening
// braces, or ReadDoc returns this raw template. The "}}" runs in the query example are harmless
// because a close is only sought after an open. The tests pin the member order, the five
// operations and the 26 sorted card properties.
const std::string_view doc = R"json({
    "schemes": {{ marshal .Schemes }},
    "swagger": "2.0",
    "info": {
        "description": "{{escape .Description}}",
        "title": "{{.Title}}",
        "contact": {
            "name": "Pumtra维护组",
            "email": "pumtra@example.com"
        },
        "version": "{{.Version}}"
    },
    "host": "{{.Host}}",
    "basePath": "{{.BasePath}}",
    "paths": {
        "/pumtra": {
            "get": {
                "security": [
                    {
                        "ApiKeyAuth": []
                    }
                ],
                "description": "查询参数query遵循MongoDB的查询格式。\n所有查询条件都写在filter中，不允许使用其他特殊参数。\n示例：\n{\"limit\":10,\"skip\":0,\"sort\":{\"time\":-1},\"filter\":{\"well_name\":\"A1井\",\"nodeId\":{\"$regex\":\"node\"},\"entryId\":\"5cceba2cc7157e23ae172c28\",\"device\":{\"type\":\"RTU\"},\"$or\":[{\"count\":{\"$gt\":5}},{\"susp_max_load\":{\"$lt\":80}},{\"time\":{\"$gte\":\"2019-05-01 00:00:00\"}}]},\"project\":{\"id\":1,\"well_name\":1,\"device\":{\"type\":1}},\"withCount\":true}\n带注释的说明：\n{\n  \"limit\": 10, // 返回的条目数\n  \"skip\": 0, // 跳过的条目数\n  \"sort\": {\"time\": -1}, // 排序字段，1为升序，-1为降序\n  \"filter\": { // 过滤条件，所有查询条件都写在这里\n    \"well_name\": \"A1井\", // 等于\n    \"nodeId\": {\"$regex\": \"node\"}, // 模糊匹配：字段包含该文本\n    \"entryId\": \"5cceba2cc7157e23ae172c28\", // 外键字段，字段名以Id结尾\n    \"device\": {\"type\": \"RTU\"}, // 嵌套对象\n    \"$or\": [ // 或：满足其中任意一个条件\n      {\"count\": {\"$gt\": 5}}, // 大于\n      {\"susp_max_load\": {\"$lt\": 80}}, // 小于\n      {\"time\": {\"$gte\": \"2019-05-01 00:00:00\"}} // 大于等于\n    ]\n  },\n  \"project\": {\"id\": 1, \"well_name\": 1, \"device\": {\"type\": 1}}, // 返回的字段，每个字段为1，可嵌套对象\n  \"withCount\": true // 为true时，在响应头中添加count字段，值为条目总数\n}",
                "tags": [
                    "Pumtra管理"
                ],
                "summary": "根据过滤器查询Pumtra数据",
                "parameters": [
                    {
                        "type": "string",
                        "description": "项目ID, 默认default",
                        "name": "x-request-project",
                        "in": "header"
                    },
                    {
                        "type": "string",
                        "description": "查询值",
                        "name": "query",
                        "in": "query"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "查询结果",
                        "schema": {
                            "type": "array",
                            "items": {
                                "$ref": "#/definitions/entity.PumtraData"
                            }
                        }
                    },
                    "401": {
                        "description": "{error:{code:0,message:未授权}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "500": {
                        "description": "{error:{code:0,message:服务器错误}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    }
                }
            },
            "post": {
                "security": [
                    {
                        "ApiKeyAuth": []
                    }
                ],
                "tags": [
                    "Pumtra管理"
                ],
                "summary": "保存一条Pumtra数据到数据库",
                "parameters": [
                    {
                        "type": "string",
                        "description": "项目ID, 默认default",
                        "name": "x-request-project",
                        "in": "header"
                    },
                    {
                        "description": "要插入的Pumtra对象",
                        "name": "pumtra",
                        "in": "body",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/entity.PumtraData"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "OK",
                        "schema": {
                            "$ref": "#/definitions/entity.InsertOutput"
                        }
                    },
                    "400": {
                        "description": "{error:{code:0,message:无效的请求参数}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "401": {
                        "description": "{error:{code:0,message:未授权}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "500": {
                        "description": "{error:{code:0,message:服务器错误}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    }
                }
            }
        },
        "/pumtra/{id}": {
            "get": {
                "security": [
                    {
                        "ApiKeyAuth": []
                    }
                ],
                "tags": [
                    "Pumtra管理"
                ],
                "summary": "根据id查询Pumtra数据",
                "parameters": [
                    {
                        "type": "string",
                        "description": "项目ID, 默认default",
                        "name": "x-request-project",
                        "in": "header"
                    },
                    {
                        "type": "string",
                        "description": "PumtraID",
                        "name": "id",
                        "in": "path",
                        "required": true
                    }
                ],
                "responses": {
                    "200": {
                        "description": "OK",
                        "schema": {
                            "$ref": "#/definitions/entity.PumtraData"
                        }
                    },
                    "400": {
                        "description": "{error:{code:0,message:无效的请求参数}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "401": {
                        "description": "{error:{code:0,message:未授权}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "500": {
                        "description": "{error:{code:0,message:服务器错误}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    }
                }
            },
            "delete": {
                "security": [
                    {
                        "ApiKeyAuth": []
                    }
                ],
                "tags": [
                    "Pumtra管理"
                ],
                "summary": "根据id从数据库删除一条Pumtra数据",
                "parameters": [
                    {
                        "type": "string",
                        "description": "项目ID, 默认default",
                        "name": "x-request-project",
                        "in": "header"
                    },
                    {
                        "type": "string",
                        "description": "PumtraID",
                        "name": "id",
                        "in": "path",
                        "required": true
                    }
                ],
                "responses": {
                    "200": {
                        "description": "{status:OK}",
                        "schema": {
                            "$ref": "#/definitions/entity.StatusResult"
                        }
                    },
                    "401": {
                        "description": "{error:{code:0,message:未授权}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "500": {
                        "description": "{error:{code:0,message:服务器错误}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    }
                }
            },
            "patch": {
                "security": [
                    {
                        "ApiKeyAuth": []
                    }
                ],
                "tags": [
                    "Pumtra管理"
                ],
                "summary": "根据id更新Pumtra数据",
                "parameters": [
                    {
                        "type": "string",
                        "description": "项目ID, 默认default",
                        "name": "x-request-project",
                        "in": "header"
                    },
                    {
                        "type": "string",
                        "description": "唯一标识",
                        "name": "id",
                        "in": "path",
                        "required": true
                    },
                    {
                        "description": "更新数据",
                        "name": "body",
                        "in": "body",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/entity.PumtraData"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "OK",
                        "schema": {
                            "$ref": "#/definitions/entity.StatusResult"
                        }
                    },
                    "400": {
                        "description": "{error:{code:0,message:无效的请求参数}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "401": {
                        "description": "{error:{code:0,message:未授权}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    },
                    "500": {
                        "description": "{error:{code:0,message:服务器错误}}",
                        "schema": {
                            "$ref": "#/definitions/entity.ErrorResult"
                        }
                    }
                }
            }
        }
    },
    "definitions": {
        "entity.ErrorItem": {
            "type": "object",
            "properties": {
                "code": {
                    "type": "integer",
                    "description": "错误码"
                },
                "message": {
                    "type": "string",
                    "description": "错误信息"
                }
            }
        },
        "entity.ErrorResult": {
            "type": "object",
            "properties": {
                "error": {
                    "description": "错误项",
                    "$ref": "#/definitions/entity.ErrorItem"
                }
            }
        },
        "entity.PumtraData": {
            "type": "object",
            "properties": {
                "balance": {
                    "type": "number"
                },
                "cc1": {
                    "type": "number"
                },
                "cc2": {
                    "type": "number"
                },
                "count": {
                    "type": "number"
                },
                "create_time": {
                    "type": "string"
                },
                "cyl": {
                    "type": "number"
                },
                "cylv": {
                    "type": "number"
                },
                "device_id": {
                    "type": "number"
                },
                "dl_data": {
                    "type": "string"
                },
                "downgoing_max_current": {
                    "type": "number"
                },
                "entryId": {
                    "type": "number"
                },
                "gl_data": {
                    "type": "string"
                },
                "id": {
                    "type": "string"
                },
                "llpl": {
                    "type": "number"
                },
                "nodeId": {
                    "type": "string"
                },
                "pf_data": {
                    "type": "string"
                },
                "rp_data": {
                    "type": "string"
                },
                "susp_max_load": {
                    "type": "number"
                },
                "susp_min_load": {
                    "type": "number"
                },
                "time": {
                    "type": "string"
                },
                "upgoing_max_current": {
                    "type": "number"
                },
                "well_id": {
                    "type": "string"
                },
                "well_name": {
                    "type": "string"
                },
                "wy_data": {
                    "type": "string"
                },
                "zdjg": {
                    "type": "string"
                },
                "zh_data": {
                    "type": "string"
                }
            }
        },
        "entity.InsertOutput": {
            "type": "object",
            "properties": {
                "InsertedID": {
                    "type": "string",
                    "description": "插入的数据对应的ID",
                    "example": "5cceba2cc7157e23ae172c28"
                }
            }
        },
        "entity.StatusResult": {
            "type": "object",
            "properties": {
                "status": {
                    "type": "string",
                    "description": "状态(OK)"
                }
            }
        }
    },
    "securityDefinitions": {
        "ApiKeyAuth": {
            "type": "apiKey",
            "name": "Authorization",
            "in": "header"
        }
    }
}
)json";

}  // namespace app::swagger
